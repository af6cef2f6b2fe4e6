#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "kit/DrawnMenu.h"
#include "rows/Node.h"

namespace kit {

// How a picker's type-ahead list is made from the typed text. Each row lands in the first
// group it fits: its name begins with the text, a later word of it does, then (third group)
// the name contains the text elsewhere.
struct TypeAhead {
    int groups = 3;
    // Each group greatest UTF-8 name first, stably; else ascending by the upper-cased name.
    bool descendingBytes = true;
    int limit = 0;         // 0: every match
    bool submenus = true;  // a matching row with children opens its subtree
    bool deep = true;      // every level of the tree, else the first one only
};

// A long flat list whose rows are made only when listed: `walk` hands each of its `size` rows
// to the visitor in the list's order, as a row of the walk's own that holds only for the call
// (a row listed is a copy). A list longer than SearchController::WorkerRows is walked on a
// worker: the walk must then read nothing that another thread changes.
struct RowWalk {
    size_t size = 0;
    std::function<void(const std::function<void(const moxel::Node&)>&)> walk;
};

// The common frame of the pickers: a row tree loaded on a worker thread once it is first
// needed, a menu of the whole tree and a list of the rows matching the typed text.
//
// Loads: the loader runs on a worker thread and must capture copies only (a document pointer,
// flags), never the controller or a widget; it reads the model under the store's shared lock.
// One load is in flight at a time; a request meanwhile replaces the mode that the hand-back
// acts on, so two quick requests deliver once and in order. The hand-back runs on the main
// thread, only while the controller lives. What the hand-back would pop up (the tree asked for
// by Down, the list of matches) pops up only while the keys still go where they went when the
// load was asked for: a menu takes the keyboard, and the user may have gone on to another field
// or a dialog meanwhile. Everything else: main thread only.
//
// Matching: a list of more than `WorkerRows` rows is matched on a worker thread, the newest text
// winning and one match in flight at a time, so that typing never waits for a pass over it; the
// list pops up when the match comes back. Such a list's `offered`, `lastGroup` and `nameOf` must
// then capture copies only, never the controller or a widget, and `matchGuard`, when set, is held
// on the worker while it matches (the store's read lock, where the tests read live entries).
class SearchController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTypeAhead = 0;
    static constexpr int kDropDown = 1;

    SearchController(QWidget* host, TypeAhead typeAhead);
    ~SearchController() override;

    struct Loaded {
        Loaded(std::shared_ptr<moxel::Node> rows = nullptr, std::any more = {}, RowWalk walked = {})
            : tree(std::move(rows)), extra(std::move(more)), list(std::move(walked)) {}

        std::shared_ptr<moxel::Node> tree;
        std::any extra;  // further results of the load: trees, staleness stamps
        // Where set, the rows matched instead of the tree's (the tree is then an empty root):
        // each group keeps only the rows the list has room for while the walk goes on.
        RowWalk list;
    };
    void setLoader(std::function<Loaded(int mode)> loader);
    void requestLoad(int mode);
    bool isLoading() const { return loading_; }
    // Loads the rows on the calling (main) thread when none are loaded, without the hand-back:
    // for an answer that cannot wait (what a dialog's OK must know). False without a loader.
    bool loadNow();

    const std::shared_ptr<moxel::Node>& tree() const { return tree_; }
    const std::any& extra() const { return extra_; }
    // Forgets the rows: the next drop-down or typing loads them again.
    void resetData() {
        tree_.reset();
        list_ = {};
    }

    // The tree menu under the host, loading first when needed.
    void dropDown();
    // Rebuilds the list of matches for `text` and pops it up under the host; nothing pops up
    // for an empty text or when nothing matches. A long list does so once its worker is done.
    void buildMatches(const QString& text);
    // Lists of more top-level rows (or listed rows) than this are matched on a worker.
    static size_t WorkerRows;
    bool isMatching() const { return matching_; }
    // The rows of the last list, in their order.
    const std::vector<std::shared_ptr<moxel::Node>>& matches() const { return matches_; }

    DrawnMenu& treeMenu() { return *treeMenu_; }
    DrawnMenu& listMenu() { return *listMenu_; }
    QWidget* host() const { return host_; }

    // The row's name as matched, sorted and drawn; unset: the row's own name.
    std::function<QString(const moxel::Node&)> nameOf;
    // Whether a row may be listed at all; unset: every row. Rows not offered are still searched
    // through.
    std::function<bool(const moxel::Node&)> offered;
    // The third group's test, given the upper-cased text; unset: the name contains the text.
    std::function<bool(const moxel::Node&, const QString& upperText)> lastGroup;
    // Held by a worker while it matches (see above); unset: nothing.
    std::function<std::shared_ptr<void>()> matchGuard;
    // Called with the list just before it pops up.
    std::function<void(DrawnMenu&)> listShown;

    // The items of `row`'s children into `menu`; a row of kind `headKind` first gets an item of
    // its own (mark 0) and a separator, so a group with children can be picked too. A child with
    // children opens a submenu filled the same way.
    void addMenuItems(const std::shared_ptr<moxel::Node>& row, DrawnMenu& menu, int64_t headKind);
    // An item for the row that picks it.
    QAction* addPickItem(const std::shared_ptr<moxel::Node>& row, DrawnMenu& menu, int mark);

    QString displayName(const moxel::Node& row) const;

  protected:
    // The load's results are in tree() and extra(); `mode` is the last one requested.
    virtual void loaded(int mode) = 0;
    // A menu of the controller's own besides its two: it pops up by the same rule as they do.
    void keepToTheKeys(DrawnMenu& menu);
    // A row was picked from either menu.
    virtual void picked(const std::shared_ptr<moxel::Node>& row) { Q_UNUSED(row); }

  private:
    using Rows = std::vector<std::shared_ptr<moxel::Node>>;
    // What a match reads besides the tree: copied for a worker.
    struct Matcher {
        TypeAhead look;
        std::function<QString(const moxel::Node&)> nameOf;
        std::function<bool(const moxel::Node&)> offered;
        std::function<bool(const moxel::Node&, const QString&)> lastGroup;
        // The typed text in the forms the tests compare (SearchController.cpp).
        struct Needle;
        // A row of a group being walked, with its place in the walk and its sort key.
        struct Ranked;
        // The rows of `tree` (or of the list) matching the upper-cased `upper`, in the list's
        // order.
        Rows match(const moxel::Node& tree, const QString& upper) const;
        Rows match(const RowWalk& list, const QString& upper) const;
        void collect(const moxel::Node& root, const QString& text, std::vector<Rows>& groups) const;
        // The group (0, 1, 2) the row lands in, or -1: it matches none.
        int groupOf(const moxel::Node& row, const Needle& needle) const;
        // Whether a comes before b in their group.
        bool before(const Ranked& a, const Ranked& b) const;
        QString displayName(const moxel::Node& row) const;
    };
    Matcher matcher() const { return {typeAhead_, nameOf, offered, lastGroup}; }
    // The text last asked for, matched on a worker; again when a newer one came meanwhile.
    void matchOnWorker();
    // Puts `rows` into the list and pops it up.
    void showMatches(Rows rows);

    QPointer<QWidget> host_;
    TypeAhead typeAhead_;
    // Children of the host, which may go first (an in-place editor's control).
    QPointer<DrawnMenu> treeMenu_;
    QPointer<DrawnMenu> listMenu_;
    std::function<Loaded(int mode)> loader_;
    bool loading_ = false;
    int mode_ = 0;
    // Where the keys went when the load in flight was last asked for: the focus widget, and the
    // dialog on top.
    QPointer<QWidget> askedFocus_;
    QPointer<QWidget> askedModal_;
    // While a hand-back runs: whether the keys are still there.
    bool handingBack_ = false;
    bool stillAsked_ = true;
    // How many rows a match walks: the listed ones, else the tree's top ones.
    size_t rowCount() const { return list_.walk ? list_.size : tree_->children.size(); }

    std::shared_ptr<moxel::Node> tree_;
    std::any extra_;
    RowWalk list_;
    std::vector<std::shared_ptr<moxel::Node>> matches_;
    bool matching_ = false;
    QString wantedText_;  // upper-cased; what the worker's match should be for
};

}  // namespace kit
