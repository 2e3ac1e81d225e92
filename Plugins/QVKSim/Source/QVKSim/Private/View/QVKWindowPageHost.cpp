/*
 * Puts the site actor's pages on the game window as widgets on its layers. The Make functions
 * build a page, from an installed maker or as a simple page of text and buttons, and AddToViewport
 * then finds it through the host widget's weak `Content`. From there `Shown` shares ownership of
 * the page until RemoveFromViewport or the destructor takes its widget off the window. Input mode
 * and cursor calls are passed straight to the window, which has to outlive this object.
 */
#include "View/QVKWindowPageHost.h"

#include "View/SQVKComparePage.h"

#include "Platform/Qt/QVKGameWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A title, an optional message and a row of buttons, built once in the constructor. The layout
// makes the labels and buttons children of the page's widget, which deletes them with itself.
class FQVKSimplePage : public IQVKWidgetPage {
public:
  FQVKSimplePage(std::string_view kind, const std::string& title, const std::string& message,
                 std::vector<std::pair<std::string, std::function<void()>>> buttons)
      : Kind(kind), Widget(std::make_unique<QWidget>()) {
    // The length is passed along because a string view need not end in a null character.
    Widget->setObjectName(QString::fromUtf8(Kind.data(), static_cast<qsizetype>(Kind.size())));
    Widget->setAutoFillBackground(true);
    Widget->setStyleSheet("background-color: rgba(12, 20, 32, 235); color: white;");
    auto* column = new QVBoxLayout(Widget.get());
    // Stretch 1 above and 2 below sets the content higher than the middle: of 300 spare pixels,
    // 100 go above and 200 below.
    column->addStretch(1);
    auto* heading = new QLabel(QString::fromStdString(title));
    heading->setStyleSheet("font-size: 28px; font-weight: bold;");
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!message.empty()) {
      auto* text = new QLabel(QString::fromStdString(message));
      text->setWordWrap(true);
      text->setAlignment(Qt::AlignCenter);
      text->setObjectName("Message");
      column->addWidget(text);
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    for (auto& [label, action] : buttons) {
      auto* button = new QPushButton(QString::fromStdString(label));
      button->setObjectName(QString::fromStdString(label));
      button->setStyleSheet("background-color: rgb(40, 70, 110); padding: 8px 20px;");
      // The handler holds its own copy of the action, since the constructor's list is gone by the
      // time of a click. Calling an empty `std::function` throws, hence the test.
      QObject::connect(button, &QPushButton::clicked, [fn = action] {
        if (fn) {
          fn();
        }
      });
      row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(2);
  }
  std::string_view GetKind() const override { return Kind; }
  QWidget* GetWidget() override { return Widget.get(); }

private:
  std::string Kind;
  std::unique_ptr<QWidget> Widget;
};

} // namespace

std::shared_ptr<IQVKWidgetPage>
MakeSimplePage(std::string_view kind, const std::string& title, const std::string& message,
               std::vector<std::pair<std::string, std::function<void()>>> buttons) {
  return std::make_shared<FQVKSimplePage>(kind, title, message, std::move(buttons));
}

FQVKWindowPageHost::~FQVKWindowPageHost() {
  // The widgets leave the window here, while `Shown` still keeps their pages alive; the map's
  // references go only after this body.
  for (auto& [host, page] : Shown) {
    (void)host;
    if (auto* widgetPage = dynamic_cast<IQVKWidgetPage*>(page.get())) {
      Window.RemoveLayer(widgetPage->GetWidget());
    }
  }
}

std::shared_ptr<IQVKPage> FQVKWindowPageHost::MakeStartPage(FQVKStartPageArgs args) {
  if (StartPageMaker) {
    return StartPageMaker(std::move(args));
  }
  std::vector<std::pair<std::string, std::function<void()>>> buttons;
  // A button appears only for a delegate that was given, so a page without any has just its title
  // and message.
  if (args.OnResume) {
    buttons.emplace_back("Resume", args.OnResume);
  }
  if (args.OnQuit) {
    buttons.emplace_back("Quit", args.OnQuit);
  }
  return MakeSimplePage("StartPage", "Quorvan", args.Message, std::move(buttons));
}

std::shared_ptr<IQVKPage> FQVKWindowPageHost::MakeScenarioPage(FQVKScenarioPageArgs args) {
  if (ScenarioPageMaker) {
    return ScenarioPageMaker(std::move(args));
  }
  std::vector<std::pair<std::string, std::function<void()>>> buttons;
  if (args.OnStart) {
    // Copies the delegate and the spec, because `args` ends with this call and the click comes
    // later.
    buttons.emplace_back("Start", [start = args.OnStart, spec = args.Spec] { start(spec); });
  }
  if (args.OnBack && args.bShowBack) {
    buttons.emplace_back("Back", args.OnBack);
  }
  return MakeSimplePage("ScenarioPage", args.Spec.Name, "", std::move(buttons));
}

std::shared_ptr<IQVKPage> FQVKWindowPageHost::MakeComparePage(FQVKComparePageArgs args) {
  return MakeComparePageWidget(std::move(args));
}

void FQVKWindowPageHost::AddToViewport(const std::shared_ptr<FQVKPageHostWidget>& host,
                                       int32_t zOrder) {
  if (!host) {
    return;
  }
  // A null page, one already destroyed or one without a widget fails the cast or the test below,
  // and nothing is shown.
  const std::shared_ptr<IQVKPage> page = host->Content.lock();
  auto* widgetPage = dynamic_cast<IQVKWidgetPage*>(page.get());
  if (!widgetPage || !widgetPage->GetWidget()) {
    return;
  }
  Shown[host.get()] = page;
  Window.AddLayer(widgetPage->GetWidget(), zOrder);
}

void FQVKWindowPageHost::RemoveFromViewport(const std::shared_ptr<FQVKPageHostWidget>& host) {
  const auto it = Shown.find(host.get());
  if (it == Shown.end()) {
    return;
  }
  // The layer goes before the entry, because erasing may drop the last reference to the page and
  // destroy its widget.
  if (auto* widgetPage = dynamic_cast<IQVKWidgetPage*>(it->second.get())) {
    Window.RemoveLayer(widgetPage->GetWidget());
  }
  Shown.erase(it);
}

void FQVKWindowPageHost::SetInputModeUIOnly(const std::shared_ptr<IQVKPage>& focus) {
  // A page that is null or has no widget still switches the mode, with no widget to focus.
  auto* widgetPage = dynamic_cast<IQVKWidgetPage*>(focus.get());
  Window.SetInputModeUIOnly(widgetPage ? widgetPage->GetWidget() : nullptr);
}

void FQVKWindowPageHost::SetInputModeGameAndUI() {
  Window.SetInputModeGameAndUI();
}

void FQVKWindowPageHost::SetShowMouseCursor(bool bShow) {
  Window.SetShowMouseCursor(bShow);
}

void FQVKWindowPageHost::QuitGame(qvk::UWorld* world) {
  if (world) {
    world->RequestQuit(0);
  }
}
