#pragma once
// The find box: a one-line entry with the rest of the completed name dimmed behind the typed
// letters and a help line below. It knows nothing of the map: its owner resolves the text
// through OnComplete and acts on Enter through OnGo.

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;
class QFrame;

class SQVKFindBox : public QWidget {
public:
  struct FArguments {
    std::function<bool(const std::string& text, std::string& message, std::string& suggestion)>
        OnComplete;
    std::function<bool(const std::string& text)> OnGo; // true: done, the owner closes the box
    std::function<void()> OnClose;
  };

  explicit SQVKFindBox(FArguments args, QWidget* parent = nullptr);

  QLineEdit* GetEditableText() const { return EditableText; }
  const std::string& GetSuggestion() const { return Suggestion; }
  const std::string& GetMessage() const { return Message; }
  bool IsResolved() const { return bResolved; }
  // The frame's colour `secondsSinceFlash` after a failed Enter (linear RGBA).
  static void FlashColor(double secondsSinceFlash, float out[4]);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OnTextChanged(const QString& text);
  void OnEnter();
  void Refresh();

  FArguments Args;
  QLineEdit* EditableText = nullptr;
  QLabel* Behind = nullptr;
  QLabel* Help = nullptr;
  QFrame* Frame = nullptr;
  QTimer* FlashTimer = nullptr;
  std::string TypedText;
  std::string Suggestion;
  std::string Message;
  bool bResolved = false;
  double FlashStartTime = -100.0;
};
