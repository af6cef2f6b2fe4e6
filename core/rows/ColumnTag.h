#pragma once

// Column tags of the list views: the key of every cell map of a row. A tag equals the field id of
// the value its column shows; a negated tag holds the raw value of the positive one ("%f").

#include <cstdint>

namespace moxel::ColumnTag {

constexpr int32_t kPreviousAmount = 2;    // report: amount of the interval before
constexpr int32_t kPreviousQuantity = 3;  // report: quantity of the interval before
constexpr int32_t kPreviousPrice = 4;     // report: price of the interval before
constexpr int32_t kName = 9;
constexpr int32_t kEditLock = 28;  // "✓" when the current user may not edit the entry
constexpr int32_t kUser = 45;      // the user who stored the current version
constexpr int32_t kUserName = 46;  // a user row's name
constexpr int32_t kId = 93;
constexpr int32_t kFavourite = 98;
constexpr int32_t kDate = 400;
constexpr int32_t kDescription = 401;
constexpr int32_t kQuantity = 402;
constexpr int32_t kAmount = 403;
constexpr int32_t kPrice = 404;
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kTags = 408;
constexpr int32_t kAccount = 409;
constexpr int32_t kShare = 410;  // a fraction; shown as a percentage
constexpr int32_t kStatus = 414;
constexpr int32_t kLoan = 415;
constexpr int32_t kPayee = 419;
constexpr int32_t kProgress = 420;  // a fraction; shown as a percentage
constexpr int32_t kSourceAmount = 421;
constexpr int32_t kDestinationAmount = 422;
constexpr int32_t kSourceAccount = 423;
constexpr int32_t kDestinationAccount = 424;
constexpr int32_t kTax = 425;
constexpr int32_t kAmountAfterTax = 426;
constexpr int32_t kProject = 427;
constexpr int32_t kTime = 429;
constexpr int32_t kCreated = 622;  // seconds since 1970 of the first stored version
constexpr int32_t kUpdated = 623;  // seconds since 1970 of the latest stored version
constexpr int32_t kAmortization = 625;
constexpr int32_t kAlternativeDate = 629;
constexpr int32_t kCreatedBy = 647;  // the user who stored the first version
constexpr int32_t kLinks = 2059;
constexpr int32_t kCustomField1 = 16007;
constexpr int32_t kCustomField2 = 16009;  // shows transaction field 16008
constexpr int32_t kRunningTotal = 23007;
constexpr int32_t kBalance = 23012;

}  // namespace moxel::ColumnTag
