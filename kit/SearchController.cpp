#include "kit/SearchController.h"

#include <QLineEdit>
#include <algorithm>

#include "kit/Worker.h"

namespace kit {

SearchController::SearchController(QWidget* host, TypeAhead typeAhead)
    : host_(host),
      typeAhead_(typeAhead),
      treeMenu_(new DrawnMenu(host)),
      listMenu_(new DrawnMenu(host)) {
    treeMenu_->setObjectName("TreeMenu");
    listMenu_->setObjectName("ListMenu");
}

SearchController::~SearchController() {
    // The menus belong to the host, which may outlive us: they go with us.
    delete treeMenu_;
    delete listMenu_;
}

void SearchController::setLoader(std::function<Loaded(int mode)> loader) {
    loader_ = std::move(loader);
}

void SearchController::requestLoad(int mode) {
    mode_ = mode;
    if (loading_ || !loader_)
        return;
    loading_ = true;
    Worker::start<Loaded>(
        this, [loader = loader_, mode](const StopToken&) { return loader(mode); },
        [this](Loaded&& result) {
            loading_ = false;
            // The open menus hold rows of the tree being replaced.
            treeMenu_->close();
            listMenu_->close();
            tree_ = std::move(result.tree);
            extra_ = std::move(result.extra);
            loaded(mode_);
        });
}

bool SearchController::loadNow() {
    if (tree_)
        return true;
    if (!loader_)
        return false;
    Loaded result = loader_(kTypeAhead);
    tree_ = std::move(result.tree);
    extra_ = std::move(result.extra);
    return tree_ != nullptr;
}

void SearchController::dropDown() {
    if (!tree_)
        return requestLoad(kDropDown);
    if (host_)
        treeMenu_->popupUnder(host_);
}

QString SearchController::displayName(const moxel::Node& row) const {
    return nameOf ? nameOf(row) : QString::fromStdString(row.name);
}

void SearchController::collect(
    const moxel::Node& root, const QString& text,
    std::vector<std::vector<std::shared_ptr<moxel::Node>>>& groups) const {
    // Pre-order without recursion: trees can be as deep as the parent chains of a file.
    std::vector<const moxel::Node::Ptr*> stack;
    const auto pushChildren = [&stack](const moxel::Node& row) {
        for (auto it = row.children.rbegin(); it != row.children.rend(); ++it)
            stack.push_back(&*it);
    };
    pushChildren(root);
    const QString word = " " + text;
    while (!stack.empty()) {
        const moxel::Node::Ptr& child = *stack.back();
        stack.pop_back();
        if (!offered || offered(*child)) {
            const QString name = displayName(*child).toUpper();
            if (name.startsWith(text))
                groups[0].push_back(child);
            else if (name.contains(word))
                groups[1].push_back(child);
            else if (typeAhead_.groups > 2 &&
                     (lastGroup ? lastGroup(*child, text) : name.contains(text)))
                groups[2].push_back(child);
        }
        if (typeAhead_.deep)
            pushChildren(*child);
    }
}

void SearchController::buildMatches(const QString& text) {
    matches_.clear();
    listMenu_->clearRows();
    const QString upper = text.toUpper();
    if (upper.isEmpty() || !tree_)
        return;
    std::vector<std::vector<std::shared_ptr<moxel::Node>>> groups(3);
    collect(*tree_, upper, groups);
    for (auto& group : groups) {
        if (typeAhead_.descendingBytes) {
            std::vector<std::pair<QByteArray, std::shared_ptr<moxel::Node>>> keyed;
            for (auto& row : group) keyed.emplace_back(displayName(*row).toUtf8(), row);
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = 0; i < group.size(); ++i) group[i] = keyed[i].second;
        } else {
            std::vector<std::pair<QString, std::shared_ptr<moxel::Node>>> keyed;
            for (auto& row : group) keyed.emplace_back(displayName(*row).toUpper(), row);
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < group.size(); ++i) group[i] = keyed[i].second;
        }
        for (auto& row : group) {
            if (typeAhead_.limit > 0 && static_cast<int>(matches_.size()) >= typeAhead_.limit)
                break;
            matches_.push_back(row);
        }
    }
    if (matches_.empty())
        return;
    for (const auto& row : matches_) {
        if (typeAhead_.submenus && !row->children.empty()) {
            DrawnMenu* sub = listMenu_->addRowMenu(row);
            addMenuItems(row, *sub, row->kind);
        } else {
            addPickItem(row, *listMenu_, 1);
        }
    }
    listMenu_->setTypingTarget(qobject_cast<QLineEdit*>(host_.data()));
    if (listShown)
        listShown(*listMenu_);
    if (host_)
        listMenu_->popupUnder(host_);
}

QAction* SearchController::addPickItem(const std::shared_ptr<moxel::Node>& row, DrawnMenu& menu,
                                       int mark) {
    QAction* item = menu.addRow(row, mark);
    connect(item, &QAction::triggered, this, [this, item] {
        if (auto picked = DrawnMenu::rowOf(item))
            this->picked(picked);
    });
    return item;
}

void SearchController::addMenuItems(const std::shared_ptr<moxel::Node>& row, DrawnMenu& menu,
                                    int64_t headKind) {
    // Explicit work list: a tree can be as deep as the parent chains read from a file.
    std::vector<std::pair<std::shared_ptr<moxel::Node>, DrawnMenu*>> work{{row, &menu}};
    while (!work.empty()) {
        auto [parent, into] = work.back();
        work.pop_back();
        if (parent->kind == headKind && parent != tree_) {
            addPickItem(parent, *into, 0);
            into->addSeparator();
        }
        for (const auto& child : parent->children) {
            if (child->children.empty()) {
                addPickItem(child, *into, 1);
            } else {
                DrawnMenu* sub = into->addRowMenu(child);
                work.emplace_back(child, sub);
            }
        }
    }
}

}  // namespace kit
