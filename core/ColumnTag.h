#pragma once

// The tags of list columns that show transactions: the field id of the value a column shows, or
// a number of its own for values no field holds. Shared by the views, the import preview and the
// transactions file writer.

#include <cstdint>

namespace moxel::ColumnTag {

constexpr int32_t kName = 9;  // a transaction's description
constexpr int32_t kId = 93;
constexpr int32_t kFavorite = 98;
constexpr int32_t kDate = 400;
constexpr int32_t kDescriptionText = 401;  // the text id of the description column's caption
constexpr int32_t kQuantity = 402;
constexpr int32_t kAmount = 403;
constexpr int32_t kPrice = 404;
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kTags = 408;
constexpr int32_t kAccounts = 409;
constexpr int32_t kStatus = 414;
constexpr int32_t kLoan = 415;
constexpr int32_t kPayee = 419;
constexpr int32_t kSourceAmount = 421;
constexpr int32_t kDestinationAmount = 422;
constexpr int32_t kSourceAccount = 423;
constexpr int32_t kDestinationAccount = 424;
constexpr int32_t kTax = 425;
constexpr int32_t kAmountWithoutTax = 426;
constexpr int32_t kProject = 427;
constexpr int32_t kTime = 429;
constexpr int32_t kVersionTime = 623;
constexpr int32_t kAmortization = 625;
constexpr int32_t kAlternativeDate = 629;
constexpr int32_t kLinks = 2059;
constexpr int32_t kCustomField1 = 16007;
constexpr int32_t kCustomField2 = 16009;
constexpr int32_t kBalance = 23012;

}  // namespace moxel::ColumnTag
