/*
 * Builds a comparison page once, in the constructor, from the arguments it is given, and draws its
 * charts each time they are painted. The page shares ownership of the series vector, and each
 * chart keeps a bare pointer to one element of it, so the vector must stay alive and unmoved while
 * charts can paint. A paint turns the series into lines and labels through ComputeCompareChart at
 * the widget's current size, and Paint then only draws that geometry. The Back button and the
 * Escape key both end in the OnBack callback. MakeComparePageWidget wraps the page in a holder
 * that owns the widget.
 */
#include "View/SQVKComparePage.h"

#include "View/QVKCompareChartGeometry.h"
#include "View/QVKWidgetStyle.h"
#include "View/QVKWindowPageHost.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor TextColour = LinearColor(0.92f, 0.96f, 1.0f);
const QColor SecondColour = LinearColor(0.7f, 0.76f, 0.84f);
// SimColour and MeasuredColour serve both the legend text and the curves, which is what ties the
// two together; change them here and not at one use.
const QColor SimColour = LinearColor(1.0f, 0.88f, 0.2f);
const QColor MeasuredColour = LinearColor(0.95f, 0.95f, 0.95f);

// The label has no parent yet; the layout it is added to hands it to a widget, which then owns it.
// Plain text format shows characters such as < in a title or report as they are, where Qt's
// automatic detection could take them for markup.
QLabel* Text(const std::string& text, int size, bool bBold, const QColor& color, bool bWrap,
             const char* name = nullptr) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  SetTextStyle(label, QVKFont(size, bBold), color);
  label->setWordWrap(bWrap);
  if (name != nullptr) {
    label->setObjectName(name);
  }
  return label;
}

void DrawLine(QPainter& painter, QPointF a, QPointF b, const QColor& color, double width) {
  painter.setPen(QPen(color, width));
  painter.drawLine(a, b);
}

// Each run becomes its own polyline, so the gap between two runs stays open. Runs of 3 and 2
// points give 2 + 1 = 3 segments and nothing between them; a run of a single point draws nothing,
// because a polyline needs two.
void DrawRuns(QPainter& painter, const std::vector<std::vector<FQVKChartPoint>>& runs,
              const QColor& color, double width) {
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const auto& run : runs) {
    QPolygonF line;
    for (const FQVKChartPoint& p : run) {
      line << QPointF(p.X, p.Y);
    }
    painter.drawPolyline(line);
  }
}

// The unique_ptr is the widget's owner even when a window adopts it as a child. The holder
// therefore has to go before such a parent: a widget deleted first detaches itself from its
// parent, while a parent deleted first would delete the widget too.
class FQVKComparePageHolder : public IQVKWidgetPage {
public:
  explicit FQVKComparePageHolder(FQVKComparePageArgs args)
      : Widget(std::make_unique<SQVKComparePage>(std::move(args))) {}
  std::string_view GetKind() const override { return "ComparePage"; }
  QWidget* GetWidget() override { return Widget.get(); }

private:
  std::unique_ptr<SQVKComparePage> Widget;
};

} // namespace

SQVKCompareChart::SQVKCompareChart(const FQVKCompareSeries* entry, QWidget* parent)
    : QWidget(parent), Entry(entry) {
  setObjectName("QVKComparePage.Chart");
  // Equal to the height in sizeHint, so the list scrolls when there are many charts and does not
  // squeeze them flat.
  setMinimumHeight(150);
}

void SQVKCompareChart::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  Paint(painter, Entry, width(), height());
}

void SQVKCompareChart::Paint(QPainter& painter, const FQVKCompareSeries* entry, int w, int h) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(QRectF(0, 0, w, h), LinearColor(1, 1, 1, 0.03f));
  // Worked out anew on each paint, so a resize needs no stored geometry to be refreshed.
  const FQVKChartGeometry g =
      ComputeCompareChart(entry, static_cast<float>(w), static_cast<float>(h));
  // Without a plot only the faint background is left.
  if (!g.bPlot) {
    return;
  }
  const float right = g.Left + g.Width;
  const float bottom = g.Top + g.Height;
  painter.setFont(QVKFont(8, false));
  for (const FQVKChartLine& line : g.Grid) {
    DrawLine(painter, {g.Left, line.Pos}, {right, line.Pos}, LinearColor(1, 1, 1, 0.08f), 1.0);
  }
  for (const FQVKChartLine& tick : g.Ticks) {
    DrawLine(painter, {tick.Pos, bottom}, {tick.Pos, g.Top}, LinearColor(1, 1, 1, 0.06f), 1.0);
  }
  painter.setPen(SecondColour);
  const QFontMetricsF metrics(painter.font());
  for (const FQVKChartLine& line : g.Grid) {
    // drawText places the baseline, so the ascent is added to work from the text's top edge. For a
    // line at 50 and an ascent of 9 the baseline is 50 - 7 + 9 = 52 and the text's top is 43,
    // which centres small text roughly on the line.
    painter.drawText(QPointF(0, line.Pos - 7 + metrics.ascent()),
                     QString::fromStdString(line.Label));
  }
  for (const FQVKChartLine& tick : g.Ticks) {
    painter.drawText(QPointF(tick.Pos - 8, bottom + 3 + metrics.ascent()),
                     QString::fromStdString(tick.Label));
  }
  // The measured curve goes down first and is wider, so its edges still show where the thinner
  // simulated curve runs over it.
  DrawRuns(painter, g.MeasuredRuns, MeasuredColour, 2.0);
  DrawRuns(painter, g.SimRuns, SimColour, 1.6);
}

// Only Charts and OnBack are moved out of the arguments; the title, note and reports are still
// read from args in the body.
SQVKComparePage::SQVKComparePage(FQVKComparePageArgs args, QWidget* parent)
    : QWidget(parent), Charts(std::move(args.Charts)), OnBack(std::move(args.OnBack)) {
  setObjectName("ComparePage");
  // The page must be able to take the keyboard focus, or keyPressEvent would not get Escape.
  setFocusPolicy(Qt::StrongFocus);
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet("#ComparePage { background-color: " + CssColor(QColor(0, 0, 0, 115)) + "; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setAlignment(Qt::AlignCenter);
  auto* frame = new QFrame();
  frame->setObjectName("QVKComparePage.Frame");
  frame->setFixedWidth(980);
  // The dot in the object name is escaped, since a style sheet selector would otherwise read what
  // follows it as a class name.
  frame->setStyleSheet("#QVKComparePage\\.Frame { background-color: " +
                       CssColor(LinearColor(0.012f, 0.025f, 0.045f, 0.96f)) + "; }");
  outer->addWidget(frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(30, 24, 30, 24);
  column->setSpacing(0);

  column->addWidget(
      Text("Compare with what was measured", 24, true, TextColour, false, "QVKComparePage.T"));
  QLabel* title = Text(args.Title, 11, false, SecondColour, true, "QVKComparePage.Title");
  title->setContentsMargins(0, 4, 0, 0);
  column->addWidget(title);
  auto* legend = new QHBoxLayout();
  legend->setContentsMargins(0, 6, 0, 0);
  legend->setSpacing(16);
  legend->addWidget(Text("Sim", 11, true, SimColour, false, "QVKComparePage.Sim"));
  legend->addWidget(Text("Measured (USGS creek gauges, NOAA tide stations and airport rain gauges)",
                         11, true, MeasuredColour, false, "QVKComparePage.Meas"));
  legend->addStretch(1);
  column->addLayout(legend);
  QLabel* note = Text(args.Note, 10, false, SecondColour, true, "QVKComparePage.Note");
  note->setContentsMargins(0, 4, 0, 0);
  note->setVisible(!args.Note.empty());
  column->addWidget(note);

  auto* scroll = new QScrollArea();
  scroll->setObjectName("QVKComparePage.List");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(700);
  scroll->setStyleSheet("background: transparent;");
  auto* listWidget = new QWidget();
  auto* list = new QVBoxLayout(listWidget);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  if (!args.Reports.empty()) {
    QLabel* heading = Text("Places reported flooded at the time", 12, true, TextColour, false,
                           "QVKComparePage.Rep");
    heading->setContentsMargins(0, 10, 0, 2);
    list->addWidget(heading);
    for (const std::string& report : args.Reports) {
      QLabel* row =
          Text("\u2022  " + report, 10, false, SecondColour, true, "QVKComparePage.Report");
      row->setContentsMargins(10, 2, 0, 2);
      list->addWidget(row);
    }
  }
  if (Charts) {
    // The loop variable has to stay a reference: the address passed to SQVKCompareChart must be
    // that of the element in the shared vector, and a copy would be gone after the pass.
    for (const FQVKCompareSeries& entry : *Charts) {
      QLabel* heading = Text(entry.Title, 12, true, TextColour, false, "QVKComparePage.ChartTitle");
      heading->setContentsMargins(0, 10, 0, 0);
      list->addWidget(heading);
      QLabel* text = Text(entry.Note, 10, false, SecondColour, true, "QVKComparePage.ChartText");
      text->setContentsMargins(0, 2, 0, 4);
      list->addWidget(text);
      list->addWidget(new SQVKCompareChart(&entry));
    }
  }
  list->addStretch(1);
  // The scroll area takes ownership of listWidget and, being resizable, fits it to its own width
  // so that the wrapped labels can break.
  scroll->setWidget(listWidget);
  scroll->setContentsMargins(0, 6, 0, 6);
  column->addSpacing(6);
  column->addWidget(scroll);
  column->addSpacing(6);

  auto* back = new QPushButton("Back");
  back->setObjectName("QVKComparePage.Back");
  back->setFont(QVKFont(12, false));
  back->setStyleSheet("padding: 6px 20px;");
  connect(back, &QPushButton::clicked, this, [this] { Back(); });
  auto* backRow = new QHBoxLayout();
  backRow->addWidget(back);
  backRow->addStretch(1);
  column->addLayout(backRow);
}

// Dropping the callback first frees what it captured and turns Back() into a no-op for the rest of
// the teardown.
SQVKComparePage::~SQVKComparePage() {
  OnBack = nullptr;
}

void SQVKComparePage::Back() {
  if (OnBack) {
    OnBack();
  }
}

// Escape is consumed here. Other keys go to QWidget, which leaves them unaccepted so that they can
// travel on to the parent.
void SQVKComparePage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Back();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The widget is made without a parent, so it lives as long as the returned pointer unless it is
// given one. As with any QWidget, call this on the GUI thread with the application object already
// in place.
std::shared_ptr<IQVKPage> MakeComparePageWidget(FQVKComparePageArgs args) {
  return std::make_shared<FQVKComparePageHolder>(std::move(args));
}
