// kit_gallery [--rows N] [--print out.pdf] [--bench]
//   --print  prints the tree page's rows into a PDF file and ends
//   --bench  times, offscreen, setting the root and painting the first screen, sorting by a
//            column, expanding a node of 10,000 children and scrolling by a page; each figure
//            also as a ratio to building the rows, measured in the same run

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>

#include "GalleryRows.h"
#include "PickersPage.h"
#include "TreePage.h"
#include "kit/NodeTreeView.h"
#include "kit/PrintJob.h"
#include "ui/common/ResourcesForm.h"

namespace {

constexpr int kGroupSize = 10'000;

struct Options {
    int rows = 100'000;
    QString print;
    bool bench = false;
};

Options parse(const QStringList& args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows" && i + 1 < args.size())
            options.rows = std::max(1, args[++i].toInt());
        else if (args[i] == "--print" && i + 1 < args.size())
            options.print = args[++i];
        else if (args[i] == "--bench")
            options.bench = true;
    }
    return options;
}

// Runs `step` and paints the view as a screen would; milliseconds.
double timed(kit::NodeTreeView& view, const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    view.viewport()->grab();
    return timer.nsecsElapsed() / 1e6;
}

void benchPage(const std::shared_ptr<moxel::Node>& rows, double referenceMs, bool keys) {
    TreePage page(1, 0, keys);
    page.resize(1000, 700);
    page.show();
    kit::NodeTreeView& view = page.view();
    std::printf("-- sorting %s\n", keys ? "by keys read once per row" : "by comparing rows");
    auto report = [&](const char* what, double ms) {
        std::printf("%-40s %8.2f ms  ratio %.3f  %s\n", what, ms, ms / referenceMs,
                    ms < 100 ? "ok" : "over 100 ms");
    };
    // The best of five, as the machine is shared: each run starts from the rows' own order.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        view.setRoot(nullptr);
        gallery::filterRows(*rows, {});
        best = std::min(best, timed(view, [&] { view.setRoot(rows); }));
    }
    report("set root, paint first screen", best);
    best = 1e9;
    for (int run = 0; run < 5; ++run)
        best = std::min(best, timed(view, [&] {
                            view.setSortColumn(gallery::kAmount,
                                               run % 2 == 0 ? moxel::SortOrder::kAscending
                                                            : moxel::SortOrder::kDescending);
                        }));
    report("sort by amount", best);
    report("expand a node of 10,000 children",
           timed(view, [&] { view.expand(view.nodes().index(0, 0)); }));
    best = 1e9;
    for (int run = 0; run < 5; ++run)
        best = std::min(
            best, timed(view, [&] {
                view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            }));
    report("scroll by a page", best);
    view.setRoot(nullptr);
}

int bench(int rows) {
    QElapsedTimer timer;
    timer.start();
    auto reference = gallery::makeRows(rows, kGroupSize);
    const double referenceMs = timer.nsecsElapsed() / 1e6;
    std::printf("reference: building %d rows  %8.2f ms\n", rows, referenceMs);
    benchPage(reference, referenceMs, true);
    benchPage(reference, referenceMs, false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (QString(argv[i]) == "--bench" || QString(argv[i]) == "--print")
                return true;
        return false;
    }();
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options options = parse(app.arguments());
    if (options.bench)
        return bench(options.rows);

    TFormResources resources;  // the pictures and button images the pickers draw
    QTabWidget window;
    window.setWindowTitle("kit gallery");
    auto* trees = new TreePage(options.rows, std::min(kGroupSize, options.rows), true, &window);
    trees->showRows();
    window.addTab(trees, "Tree view");
    window.addTab(new PickersPage(&window), "Pickers");
    // Further pages go here, one line each.
    window.resize(1000, 700);

    if (!options.print.isEmpty()) {
        kit::PrintJob::setNextOutputFile(options.print);
        auto job = kit::PrintJob::toDefaultPrinter(&window);
        if (!job)
            return 1;
        kit::printTree(trees->view(), *job);
        return 0;
    }
    window.show();
    return app.exec();
}
