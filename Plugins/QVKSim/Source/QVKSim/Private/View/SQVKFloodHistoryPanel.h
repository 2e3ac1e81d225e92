#pragma once
// The small window at the upper right that lists what is known of past flooding near a point:
// the sources' status while they are asked, then the records under their sources. It shows a
// query and asks nothing itself; the query's change callback calls RebuildRecordList.

#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;
class FQVKFloodHistory;

class SQVKFloodHistoryPanel : public QWidget {
public:
  struct FArguments {
    std::shared_ptr<FQVKFloodHistory> Query; // may be null
    std::function<void()> OnClose;
  };

  explicit SQVKFloodHistoryPanel(FArguments args, QWidget* parent = nullptr);

  // Refills the list from the query's current state.
  void RebuildRecordList();

private:
  std::shared_ptr<FQVKFloodHistory> Query;
  std::function<void()> OnClose;
  QVBoxLayout* RecordList = nullptr;
};
