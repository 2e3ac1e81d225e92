/*
 * Runs a one-line text entry whose suggestion is drawn by a label lying under it. A change of text
 * clears the previous result, asks OnComplete for a new one and repaints; Enter passes the text to
 * OnGo, and a refusal starts a short colour flash driven by a timer. Refresh derives the whole
 * look from the members, so code that changes them has to call it afterwards. Tab and Escape are
 * caught in an event filter before the entry sees them.
 */
#include "View/SQVKFindBox.h"

#include "View/QVKFindText.h"
#include "View/QVKWidgetStyle.h"

#include "Platform/Core/QVKText.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double FlashSeconds = 0.7;

// Wall-clock seconds since 1970. Against these the initial FlashStartTime of -100 lies far in the
// past, so a new box opens without a flash.
double NowSeconds() {
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Behind shows rich text, so a typed < or & must be escaped or it would be read as markup.
QString Html(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

SQVKFindBox::SQVKFindBox(FArguments args, QWidget* parent)
    : QWidget(parent), Args(std::move(args)) {
  setObjectName("QVKFindBox");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 90, 0, 0);
  outer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Frame = new QFrame();
  Frame->setObjectName("QVKFindBox.Frame");
  Frame->setFixedWidth(460);
  outer->addWidget(Frame);
  MaskToChild(this, Frame);
  auto* column = new QVBoxLayout(Frame);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(0);

  auto* overlay = new QGridLayout();
  Behind = new QLabel();
  Behind->setObjectName("QVKFindBox.Suggestion");
  Behind->setFont(QVKFont(15, false));
  Behind->setTextFormat(Qt::RichText);
  Behind->setContentsMargins(2, 0, 0, 0);
  EditableText = new QLineEdit();
  EditableText->setObjectName("QVKFindBox.Hint");
  EditableText->setPlaceholderText("Place, gauge, or latitude longitude");
  EditableText->setFrame(false);
  EditableText->setFont(QVKFont(15, false));
  EditableText->setStyleSheet(
      "background: transparent; color: " + CssColor(LinearColor(0.95f, 0.97f, 1.0f)) + ";");
  EditableText->installEventFilter(this);
  // Both widgets share one grid cell. The label is added first and so lies below, and the entry's
  // transparent background lets it show through; the equal font size keeps the letters of the two
  // in line.
  overlay->addWidget(Behind, 0, 0);
  overlay->addWidget(EditableText, 0, 0);
  column->addLayout(overlay);

  Help = new QLabel();
  Help->setObjectName("QVKFindBox.Keys");
  Help->setFont(QVKFont(10, false));
  Help->setContentsMargins(0, 4, 0, 0);
  column->addWidget(Help);

  FlashTimer = new QTimer(this);
  FlashTimer->setInterval(30);
  connect(FlashTimer, &QTimer::timeout, this, [this] { Refresh(); });
  connect(EditableText, &QLineEdit::textChanged, this,
          [this](const QString& text) { OnTextChanged(text); });
  connect(EditableText, &QLineEdit::returnPressed, this, [this] { OnEnter(); });
  Refresh();
}

// Fades linearly from the flash colour to the resting one. At 0.35 s, c = 1 - 0.35 / 0.7 = 0.5 and
// red is 0.02 + 0.73 * 0.5 = 0.385; from 0.7 s on the clamp holds c at 0 and red at 0.02.
void SQVKFindBox::FlashColor(double secondsSinceFlash, float out[4]) {
  const float c = static_cast<float>(std::clamp(1.0 - secondsSinceFlash / FlashSeconds, 0.0, 1.0));
  out[0] = 0.02f + 0.73f * c;
  out[1] = 0.04f + 0.04f * c;
  out[2] = 0.07f - 0.01f * c;
  out[3] = 0.94f + 0.02f * c;
}

// setText raises textChanged again, so for "/abc" a nested call handles "abc" and the outer one
// must return without overwriting its result.
void SQVKFindBox::OnTextChanged(const QString& text) {
  if (text.startsWith('/')) {
    // The slash of the key that opened the box.
    EditableText->setText(text.mid(1));
    return;
  }
  TypedText = text.toStdString();
  Message.clear();
  Suggestion.clear();
  bResolved = false;
  if (!qvk::Trim(TypedText).empty() && Args.OnComplete) {
    bResolved = Args.OnComplete(TypedText, Message, Suggestion);
  }
  Suggestion = KeptSuggestion(TypedText, Suggestion);
  Refresh();
}

void SQVKFindBox::OnEnter() {
  if (qvk::Trim(TypedText).empty()) {
    if (Args.OnClose) {
      Args.OnClose();
    }
    return;
  }
  // Returns without touching the box again, as the owner closes it on success.
  if (Args.OnGo && Args.OnGo(TypedText)) {
    return;
  }
  FlashStartTime = NowSeconds();
  FlashTimer->start();
  Refresh();
}

bool SQVKFindBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditableText && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      if (Args.OnClose) {
        Args.OnClose();
      }
      return true;
    }
    if (key->key() == Qt::Key_Tab) {
      // Tab completes only when the suggestion is longer than the typed text. setText runs
      // OnTextChanged at once, so the completed name is resolved like typed text, and end(false)
      // puts the cursor behind it without selecting.
      if (TypedText.size() < Suggestion.size()) {
        EditableText->setText(QString::fromStdString(Suggestion));
        EditableText->end(false);
      }
      return true; // the focus never leaves the box on Tab
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SQVKFindBox::Refresh() {
  const double since = NowSeconds() - FlashStartTime;
  float c[4];
  FlashColor(since, c);
  Frame->setStyleSheet("#QVKFindBox\\.Frame { background-color: " +
                       CssColor(LinearColor(c[0], c[1], c[2], c[3])) + "; }");
  // The timer's last tick has already painted the resting colour when it stops the timer.
  if (since > FlashSeconds) {
    FlashTimer->stop();
  }
  // The typed letters are repeated fully transparent: they take up their width, so the dimmed tail
  // starts where the visible text ends.
  Behind->setText("<span style=\"color: rgba(0,0,0,0)\">" + Html(TypedText) +
                  "</span><span style=\"color: " + CssColor(LinearColor(1, 1, 1, 0.38f)) + "\">" +
                  Html(SuggestionTail(TypedText, Suggestion)) + "</span>");
  Help->setText(Message.empty() ? QString("Tab completes   Enter goes there   Esc closes")
                                : QString::fromStdString(Message));
  Help->setStyleSheet(
      "color: " +
      CssColor(bResolved ? LinearColor(0.55f, 0.8f, 1.0f) : LinearColor(1.0f, 0.7f, 0.5f)) + ";");
}
