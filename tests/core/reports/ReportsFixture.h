#pragma once

// A small book for the report tests: accounts A and B in the display currency, the clock at noon
// of 15 March 2024, and helpers to store transactions and read report rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "QueryStore.h"
#include "plans/Loans.h"
#include "reports/Reports.h"

namespace moxel::test {

inline int32_t day(int year, int month, int dayOfMonth) {
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                             static_cast<uint16_t>(dayOfMonth))
        .days;
}

class ReportsFixture : public ::testing::Test {
  protected:
    ReportsFixture() {
        m.store->registerInterface(CollectionId::kReports, reports);
        m.store->registerInterface(CollectionId::kLoans, loans);
        a = m.addAccount("A");
        b = m.addAccount("B");
    }

    // What a stored transaction has beyond its accounts, amount and day.
    struct Extra {
        int64_t category = 0;
        std::string description;
        uint8_t status = kStatusCleared;
        double quantity = 1.0;
        uint32_t amortization = 0;

        Extra& inCategory(int64_t id) { category = id; return *this; }
        Extra& described(std::string text) { description = std::move(text); return *this; }
        Extra& uncleared() { status = kStatusUncleared; return *this; }
        Extra& times(double q) { quantity = q; return *this; }
        Extra& amortized(uint32_t months) { amortization = months; return *this; }
    };
    int64_t put(int64_t source, int64_t destination, double amount, int32_t onDay,
                const Extra& extra) {
        Transaction t = QueryStore::movement(source, destination, amount, onDay);
        t.categoryId = extra.category;
        t.description = extra.description;
        t.state.status = extra.status;
        t.assignQuantity(extra.quantity);
        t.setAmortization(extra.amortization);
        return m.put(t);
    }
    int64_t put(int64_t source, int64_t destination, double amount, int32_t onDay) {
        return put(source, destination, amount, onDay, Extra{});
    }

    // The child row of that kind and id; fails the test when there is none.
    static Node::Ptr child(const Node::Ptr& row, int64_t kind, int64_t id) {
        for (const auto& c : row->children) {
            if (c->kind == kind && c->id == id)
                return c;
        }
        ADD_FAILURE() << "no row " << kind << "/" << id;
        return std::make_shared<Node>(kind, id);
    }
    static bool hasChild(const Node::Ptr& row, int64_t kind, int64_t id) {
        for (const auto& c : row->children) {
            if (c->kind == kind && c->id == id)
                return true;
        }
        return false;
    }
    // A numeric cell, NaN when missing.
    static double cell(const Node::Ptr& row, int32_t tag) {
        auto it = row->numberCells.find(tag);
        return it == row->numberCells.end() ? std::numeric_limits<double>::quiet_NaN()
                                            : it->second;
    }
    static double amount(const Node::Ptr& row) { return cell(row, ReportColumn::kAmount); }

    static constexpr int kMarch2024 = 2024 * 12 + 2;

    QueryStore m;
    std::shared_ptr<Loans> loans = std::make_shared<Loans>(
        m.store, Loans::Collaborators{m.transactions, m.scheduler, m.currencies});
    std::shared_ptr<Reports> reports = std::make_shared<Reports>(
        m.store,
        Reports::Collaborators{m.transactions, m.categories, m.accounts, m.currencies, loans});
    int64_t a = 0;
    int64_t b = 0;
};

// Two report trees alike row by row: kinds, ids, entry names (category rows carry copies of
// their entries, made anew by each report) and every number and pair cell.
inline void expectSameRows(const Node& one, const Node& two, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(one.kind, two.kind);
    EXPECT_EQ(one.id, two.id);
    ASSERT_EQ(one.entry == nullptr, two.entry == nullptr);
    if (one.entry) {
        EXPECT_EQ(one.entry->name(), two.entry->name());
    }
    EXPECT_EQ(one.numberCells, two.numberCells);
    EXPECT_EQ(one.pairCells, two.pairCells);
    ASSERT_EQ(one.children.size(), two.children.size());
    auto other = two.children.begin();
    for (const Node::Ptr& child : one.children)
        expectSameRows(*child, **other++, where + "/" + std::to_string(child->id));
}

}  // namespace moxel::test
