#include "kit/SearchController.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <string_view>

#include "kit/Worker.h"

namespace kit {

namespace {

// Matching of ASCII texts as bytes, as their upper-cased forms would match.

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether `name` begins with `upperText`, has a word that does (after a blank), or holds it
// anywhere, its letters taken as capitals. REQUIRES: both ASCII, upperText upper-cased.
bool startsWithUpper(std::string_view name, std::string_view upperText) {
    if (name.size() < upperText.size())
        return false;
    for (size_t i = 0; i < upperText.size(); ++i)
        if (upperAscii(name[i]) != upperText[i])
            return false;
    return true;
}

bool containsWordUpper(std::string_view name, std::string_view upperText) {
    for (size_t at = name.find(' '); at != std::string_view::npos; at = name.find(' ', at + 1))
        if (startsWithUpper(name.substr(at + 1), upperText))
            return true;
    return false;
}

bool containsUpper(std::string_view name, std::string_view upperText) {
    if (upperText.empty())
        return true;
    for (size_t at = 0; at + upperText.size() <= name.size(); ++at)
        if (startsWithUpper(name.substr(at), upperText))
            return true;
    return false;
}

// The order of the upper-cased texts, and of the bytes (each unsigned): -1, 0 or 1.
int compareUpper(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upperAscii(a[i]));
        const auto y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The group's first `wanted` rows in the list's order (as `look` says); the rest go. `named`:
// the list names its rows by their own names.
void orderGroup(std::vector<std::shared_ptr<moxel::Node>>& group, size_t wanted,
                const TypeAhead& look, bool named,
                const std::function<QString(const moxel::Node&)>& displayName) {
    const size_t kept = std::min(wanted, group.size());
    // Rows named by ASCII names of their own compare as their bytes do, without a key each; the
    // first `kept` come out as a stable sort would put them, their order in the tree breaking
    // ties.
    const bool bytes = named && std::all_of(group.begin(), group.end(), [](const auto& row) {
                           return isAscii(row->name);
                       });
    if (bytes) {
        std::vector<std::pair<const moxel::Node*, size_t>> keyed;
        keyed.reserve(group.size());
        for (size_t i = 0; i < group.size(); ++i) keyed.emplace_back(group[i].get(), i);
        const bool descending = look.descendingBytes;
        const auto before = [descending](const auto& a, const auto& b) {
            const int c = descending ? compareBytes(b.first->name, a.first->name)
                                     : compareUpper(a.first->name, b.first->name);
            return c != 0 ? c < 0 : a.second < b.second;
        };
        std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(kept),
                          keyed.end(), before);
        std::vector<std::shared_ptr<moxel::Node>> sorted;
        sorted.reserve(kept);
        for (size_t i = 0; i < kept; ++i) sorted.push_back(std::move(group[keyed[i].second]));
        group = std::move(sorted);
        return;
    }
    if (look.descendingBytes) {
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
    group.resize(kept);
}

// The widget the keys go to: the focus widget, or while no window of ours is active (the window
// system holds the keyboard a moment), the one the host's window gives them to.
QWidget* keyTaker(const QWidget* host) {
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    return host ? host->window()->focusWidget() : nullptr;
}

// Whether the keys go to `host`: it (or a widget inside it) has its window's focus, or no widget
// has (nobody moved away), and no dialog has come up over that window (a question at OK, an
// editor opened from the field).
bool isWhereTheUserTypes(const QWidget& host) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != host.window())
        return false;
    const QWidget* focus = keyTaker(&host);
    return !focus || focus == &host || host.isAncestorOf(focus);
}

}  // namespace

SearchController::SearchController(QWidget* host, TypeAhead typeAhead)
    : host_(host),
      typeAhead_(typeAhead),
      treeMenu_(new DrawnMenu(host)),
      listMenu_(new DrawnMenu(host)) {
    treeMenu_->setObjectName("TreeMenu");
    listMenu_->setObjectName("ListMenu");
    keepToTheKeys(*treeMenu_);
    keepToTheKeys(*listMenu_);
}

void SearchController::keepToTheKeys(DrawnMenu& menu) {
    menu.mayPopUp = [this] { return !handingBack_ || stillAsked_; };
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
    askedFocus_ = keyTaker(host_);
    askedModal_ = QApplication::activeModalWidget();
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
            list_ = std::move(result.list);
            // (Where nobody had the keys, nobody has moved on.)
            stillAsked_ = (!askedFocus_ || keyTaker(host_) == askedFocus_) &&
                          QApplication::activeModalWidget() == askedModal_;
            handingBack_ = true;
            const QPointer<SearchController> alive(this);
            loaded(mode_);
            if (alive)
                handingBack_ = false;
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
    list_ = std::move(result.list);
    return tree_ != nullptr;
}

void SearchController::dropDown() {
    if (!tree_)
        return requestLoad(kDropDown);
    if (host_)
        treeMenu_->popupUnder(host_);
}

size_t SearchController::WorkerRows = 50'000;

QString SearchController::displayName(const moxel::Node& row) const {
    return nameOf ? nameOf(row) : QString::fromStdString(row.name);
}

QString SearchController::Matcher::displayName(const moxel::Node& row) const {
    return nameOf ? nameOf(row) : QString::fromStdString(row.name);
}

struct SearchController::Matcher::Needle {
    QString text;  // upper-cased
    QString word;  // after a blank
    // Where the rows are named by their own UTF-8 names, an ASCII name is matched as bytes
    // against an ASCII text, as the upper-cased texts would match: a list of a million
    // suggestions then makes no text per row and keystroke.
    QByteArray asciiText;
    bool matchBytes = false;
    std::string_view upperBytes;

    Needle(const QString& upper, bool named)
        : text(upper),
          word(" " + upper),
          asciiText(isAscii(upper) ? upper.toLatin1() : QByteArray()),
          matchBytes(named && !asciiText.isEmpty()),
          upperBytes(asciiText.constData(), static_cast<size_t>(asciiText.size())) {}
    Needle(const Needle&) = delete;
};

int SearchController::Matcher::groupOf(const moxel::Node& row, const Needle& needle) const {
    if (needle.matchBytes && isAscii(row.name)) {
        if (startsWithUpper(row.name, needle.upperBytes))
            return 0;
        if (containsWordUpper(row.name, needle.upperBytes))
            return 1;
        if (look.groups > 2 &&
            (lastGroup ? lastGroup(row, needle.text) : containsUpper(row.name, needle.upperBytes)))
            return 2;
        return -1;
    }
    const QString name = displayName(row).toUpper();
    if (name.startsWith(needle.text))
        return 0;
    if (name.contains(needle.word))
        return 1;
    if (look.groups > 2 && (lastGroup ? lastGroup(row, needle.text) : name.contains(needle.text)))
        return 2;
    return -1;
}

void SearchController::Matcher::collect(const moxel::Node& root, const QString& text,
                                        std::vector<Rows>& groups) const {
    // Pre-order without recursion: trees can be as deep as the parent chains of a file.
    std::vector<const moxel::Node::Ptr*> stack;
    const auto pushChildren = [&stack](const moxel::Node& row) {
        for (auto it = row.children.rbegin(); it != row.children.rend(); ++it)
            stack.push_back(&*it);
    };
    pushChildren(root);
    const Needle needle(text, !nameOf);
    while (!stack.empty()) {
        const moxel::Node::Ptr& child = *stack.back();
        stack.pop_back();
        if (!offered || offered(*child)) {
            const int group = groupOf(*child, needle);
            if (group >= 0)
                groups[static_cast<size_t>(group)].push_back(child);
        }
        if (look.deep)
            pushChildren(*child);
    }
}

SearchController::Rows SearchController::Matcher::match(const moxel::Node& tree,
                                                        const QString& upper) const {
    Rows matches;
    std::vector<Rows> groups(3);
    collect(tree, upper, groups);
    for (auto& group : groups) {
        if (look.limit > 0 && matches.size() >= static_cast<size_t>(look.limit))
            break;
        const size_t room = look.limit > 0 ? static_cast<size_t>(look.limit) - matches.size()
                                           : group.size();
        // Only the rows the list has room for are put in order.
        orderGroup(group, room, look, !nameOf,
                   [this](const moxel::Node& row) { return displayName(row); });
        for (auto& row : group) matches.push_back(std::move(row));
    }
    return matches;
}

// Ordered as orderGroup orders a group: by bytes where both rows are named by ASCII names of
// their own, else by their keys, the upper-cased (or UTF-8) names, which order ASCII names as
// their bytes do; the walk's order breaks ties.
struct SearchController::Matcher::Ranked {
    Ranked(const moxel::Node* row, size_t place, bool ascii)
        : node(row), at(place), asciiNamed(ascii) {}

    const moxel::Node* node = nullptr;
    std::shared_ptr<moxel::Node> kept;  // the copy of the row, once it is in its group
    size_t at = 0;
    bool asciiNamed = false;
    mutable bool keyed = false;
    mutable QString upperKey;
    mutable QByteArray bytesKey;
};

bool SearchController::Matcher::before(const Ranked& a, const Ranked& b) const {
    int order = 0;
    if (a.asciiNamed && b.asciiNamed) {
        order = look.descendingBytes ? compareBytes(b.node->name, a.node->name)
                                     : compareUpper(a.node->name, b.node->name);
    } else {
        for (const Ranked* r : {&a, &b}) {
            if (r->keyed)
                continue;
            if (look.descendingBytes)
                r->bytesKey = displayName(*r->node).toUtf8();
            else
                r->upperKey = displayName(*r->node).toUpper();
            r->keyed = true;
        }
        const auto bytes = [](const QByteArray& key) {
            return std::string_view(key.constData(), static_cast<size_t>(key.size()));
        };
        order = look.descendingBytes ? compareBytes(bytes(b.bytesKey), bytes(a.bytesKey))
                                     : QString::compare(a.upperKey, b.upperKey);
    }
    return order != 0 ? order < 0 : a.at < b.at;
}

SearchController::Rows SearchController::Matcher::match(const RowWalk& list,
                                                        const QString& upper) const {
    const Needle needle(upper, !nameOf);
    const bool bounded = look.limit > 0;
    const size_t limit = bounded ? static_cast<size_t>(look.limit) : 0;
    const auto precedes = [this](const Ranked& a, const Ranked& b) { return before(a, b); };
    std::vector<Ranked> groups[3];
    size_t at = 0;
    list.walk([&](const moxel::Node& row) {
        const size_t position = at++;
        if (offered && !offered(row))
            return;
        const int group = groupOf(row, needle);
        if (group < 0)
            return;
        std::vector<Ranked>& kept = groups[group];
        Ranked candidate(&row, position, !nameOf && isAscii(row.name));
        // A group keeps the rows the list has room for: a row after the last of a full one goes.
        if (bounded && kept.size() == limit && !before(candidate, kept.back()))
            return;
        candidate.kept = std::make_shared<moxel::Node>(row);
        candidate.node = candidate.kept.get();
        if (!bounded) {
            kept.push_back(std::move(candidate));
            return;
        }
        kept.insert(std::upper_bound(kept.begin(), kept.end(), candidate, precedes),
                    std::move(candidate));
        if (kept.size() > limit)
            kept.pop_back();
    });
    Rows matches;
    for (auto& group : groups) {
        if (!bounded)
            std::sort(group.begin(), group.end(), precedes);
        for (auto& ranked : group) {
            if (bounded && matches.size() >= limit)
                break;
            matches.push_back(std::move(ranked.kept));
        }
    }
    return matches;
}

void SearchController::buildMatches(const QString& text) {
    const QString upper = text.toUpper();
    if (upper.isEmpty() || !tree_) {
        wantedText_.clear();
        showMatches({});
        return;
    }
    if (rowCount() > WorkerRows) {
        wantedText_ = upper;
        if (!matching_)
            matchOnWorker();
        return;
    }
    wantedText_.clear();
    showMatches(list_.walk ? matcher().match(list_, upper) : matcher().match(*tree_, upper));
}

void SearchController::matchOnWorker() {
    matching_ = true;
    const QString text = wantedText_;
    Worker::start<Rows>(
        this,
        [tree = tree_, list = list_, text, matcher = matcher(),
         guard = matchGuard](const StopToken&) {
            const std::shared_ptr<void> held = guard ? guard() : nullptr;
            return list.walk ? matcher.match(list, text) : matcher.match(*tree, text);
        },
        [this, text, tree = tree_](Rows&& rows) {
            matching_ = false;
            // A newer text, or rows loaded anew meanwhile: matched again; an emptied text
            // shows nothing.
            if (wantedText_.isEmpty())
                return;
            if (wantedText_ != text || tree != tree_) {
                if (tree_ && rowCount() > WorkerRows)
                    matchOnWorker();
                else
                    buildMatches(wantedText_);
                return;
            }
            showMatches(std::move(rows));
        });
}

void SearchController::showMatches(Rows rows) {
    matches_ = std::move(rows);
    listMenu_->clearRows();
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
    auto* edit = qobject_cast<QLineEdit*>(host_.data());
    listMenu_->setTypingTarget(edit);
    // Matches of a field the user has left meanwhile (they came late from a busy machine) open
    // no list: it would take the keys meant for where the user is now.
    if (!host_ || !isWhereTheUserTypes(*host_))
        return;
    if (listShown)
        listShown(*listMenu_);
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
