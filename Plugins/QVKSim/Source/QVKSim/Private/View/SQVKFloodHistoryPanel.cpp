/*
 * Shows a flood query as a scrolling list inside a fixed-width frame. The constructor builds the
 * frame, title and place line once; RebuildRecordList then fills the list and can be called again
 * whenever the query changes. A rebuild discards every row and makes new ones from BuildFloodRows,
 * so nothing may keep a pointer to a row widget or store state in one. The panel shares ownership
 * of the query, which stays alive at least as long as the panel.
 */
#include "View/SQVKFloodHistoryPanel.h"

#include "View/QVKFloodHistoryRows.h"
#include "View/QVKWidgetStyle.h"

#include "Web/QVKBrowserLinks.h"
#include "Web/QVKFloodHistory.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format keeps markup characters inside a record's text visible as typed.
QLabel* Text(const std::string& text, int size, bool bBold, const QColor& color, bool bWrap) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  SetTextStyle(label, QVKFont(size, bBold), color);
  label->setWordWrap(bWrap);
  return label;
}

// Deletion is deferred because a rebuild may be reached while one of these widgets is still
// handling an event. Until the event loop deletes them they remain children of the list, so they
// are hidden at once to keep old rows from showing among the new. takeAt hands over the item, and
// deleting it does not delete its widget.
void ClearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->deleteLater();
      widget->hide();
    }
    delete item;
  }
}

} // namespace

SQVKFloodHistoryPanel::SQVKFloodHistoryPanel(FArguments args, QWidget* parent)
    : QWidget(parent), Query(std::move(args.Query)), OnClose(std::move(args.OnClose)) {
  setObjectName("QVKFloodHistory");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 90, 16, 0);
  outer->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* frame = new QFrame();
  frame->setObjectName("QVKFloodHistory.Frame");
  frame->setFixedWidth(560);
  // A long list scrolls inside the frame once this height is reached.
  frame->setMaximumHeight(760);
  frame->setStyleSheet("#QVKFloodHistory\\.Frame { background-color: " +
                       CssColor(LinearColor(0.02f, 0.03f, 0.05f, 0.92f)) + "; }");
  outer->addWidget(frame);
  MaskToChild(this, frame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(12, 12, 12, 12);

  auto* top = new QHBoxLayout();
  QLabel* title = Text("Historical flooding", 15, true, LinearColor(1, 1, 1), false);
  title->setObjectName("QVKFloodHistory.Title");
  top->addWidget(title, 1);
  auto* close = new QPushButton("Close");
  close->setObjectName("QVKFloodHistory.Close");
  connect(close, &QPushButton::clicked, this, [this] {
    if (OnClose) {
      OnClose();
    }
  });
  top->addWidget(close);
  column->addLayout(top);

  // Set once: RebuildRecordList does not touch this line, so it keeps the text the query gave when
  // the panel was made.
  QLabel* place =
      Text(FloodPlaceLine(Query.get()), 10, false, LinearColor(0.7f, 0.75f, 0.8f), false);
  place->setObjectName("QVKFloodHistory.Place");
  place->setContentsMargins(0, 2, 0, 8);
  column->addWidget(place);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("background: transparent;");
  auto* list = new QWidget();
  RecordList = new QVBoxLayout(list);
  RecordList->setContentsMargins(0, 0, 0, 0);
  RecordList->setSpacing(0);
  // Keeps a short list at the top, where the rows would otherwise spread over the free height.
  RecordList->setAlignment(Qt::AlignTop);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  // Comes last because it needs RecordList to exist.
  RebuildRecordList();
}

// Without a query the list simply stays empty. It creates and removes widgets, so it belongs on
// the GUI thread.
void SQVKFloodHistoryPanel::RebuildRecordList() {
  if (RecordList == nullptr || !Query) {
    return;
  }
  ClearLayout(RecordList);
  for (const FQVKFloodRow& row : BuildFloodRows(Query.get())) {
    // There is no default case, so a compiler that warns about switches can point out a kind added
    // later.
    switch (row.Kind) {
    case EQVKFloodRowKind::Status: {
      QLabel* label = Text(row.Text, 10, false, LinearColor(1, 0.8f, 0.4f), true);
      label->setObjectName("QVKFloodHistory.Status");
      label->setContentsMargins(0, 0, 0, 4);
      RecordList->addWidget(label);
      break;
    }
    case EQVKFloodRowKind::Heading: {
      QLabel* label = Text(row.Text, 12, true, LinearColor(0.55f, 0.8f, 1), false);
      label->setObjectName("QVKFloodHistory.Heading");
      label->setContentsMargins(0, 10, 0, 4);
      RecordList->addWidget(label);
      break;
    }
    case EQVKFloodRowKind::Record: {
      // A record's lines sit in a widget of their own, not in a bare nested layout, because
      // ClearLayout deletes only widgets placed directly in the list; the labels go with this one.
      auto* record = new QWidget();
      record->setObjectName("QVKFloodHistory.Record");
      auto* lines = new QVBoxLayout(record);
      lines->setContentsMargins(0, 0, 0, 8);
      lines->setSpacing(0);
      if (!row.DateLine.empty()) {
        QLabel* date = Text(row.DateLine, 9, false, LinearColor(0.6f, 0.62f, 0.66f), false);
        date->setObjectName("QVKFloodHistory.Date");
        lines->addWidget(date);
      }
      // A record without an address gets a plain wrapped title; one with an address gets a flat
      // button styled as a link.
      if (row.Url.empty()) {
        QLabel* title = Text(row.Text, 11, true, LinearColor(1, 1, 1), true);
        title->setObjectName("QVKFloodHistory.RecordTitle");
        lines->addWidget(title);
      } else {
        auto* link = new QPushButton(QString::fromStdString(row.Text));
        link->setObjectName("QVKFloodHistory.Link");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(QString::fromStdString(row.Url));
        link->setStyleSheet("text-align: left; color: rgb(110, 170, 255);"
                            " text-decoration: underline; border: none;");
        // The address is copied into the handler, since the click comes after the loop has
        // finished with its row. With the button as context, the connection ends when a rebuild
        // deletes it.
        connect(link, &QPushButton::clicked, link, [url = row.Url] {
          // A link the desktop cannot open leaves the panel as it is.
          OpenBrowserLink(url);
        });
        lines->addWidget(link);
      }
      if (!row.Detail.empty()) {
        QLabel* detail = Text(row.Detail, 10, false, LinearColor(0.82f, 0.84f, 0.86f), true);
        detail->setObjectName("QVKFloodHistory.Detail");
        lines->addWidget(detail);
      }
      RecordList->addWidget(record);
      break;
    }
    case EQVKFloodRowKind::None: {
      // This wording is fixed here; the row's own text is not used for this kind.
      QLabel* label =
          Text("No records found near this point.", 11, false, LinearColor(1, 1, 1), false);
      label->setObjectName("QVKFloodHistory.None");
      RecordList->addWidget(label);
      break;
    }
    }
  }
}
