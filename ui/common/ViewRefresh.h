#pragma once

// Keeps a page or an open window in step with the book. Every notification 1 (a change from any
// source) asks for a refresh, which runs at once unless another delivery of the notification is
// already queued: the deliveries of a burst of changes end in one refresh, at the last one. A
// hidden page only notes that it is behind and refreshes once it is shown again; a view that is
// busy (an in-place edit open) waits until the edit ends. What the refresh rebuilds is the view's
// choice (TViewStamp tells it what moved). Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
namespace kit {
class NodeTreeView;
}

class TViewRefresh : public QObject {
    Q_OBJECT

  public:
    // `view` is the page or window; `refresh` brings it up to date.
    TViewRefresh(QWidget* view, std::function<void()> refresh);
    ~TViewRefresh() override;

    // Follows notification 1 as one of its subscribers (a page).
    void Subscribe();
    // Follows notification 1 while a modal window is open, beside the pages and the windows
    // under it, which go on following it too, then stops; an open window refreshes whether or
    // not the desktop shows it yet.
    void TakeOver();
    void GiveBack();

    // While this answers true the refresh waits; it is tried again when `tree` ends an edit.
    void WaitWhile(std::function<bool()> busy);
    void WaitForEdits(kit::NodeTreeView* tree);

    // A change was announced: the view refreshes soon (or once shown, or once not busy).
    void Changed();
    // Whether a refresh is owed and not yet run.
    bool Due() const { return due_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Schedule();
    void Run();
    bool Hidden() const;

    QPointer<QWidget> view_;
    std::function<void()> refresh_;
    std::function<bool()> busy_;
    bool due_ = false;
    bool scheduled_ = false;
    bool followHidden_ = false;
};
