#pragma once

// The names of the settings file's sections and keys, shared by every window so that each is
// spelled once. A window appends its column tag (or another suffix of its own) to the names that
// end in "_"; each window keeps its size and view options in a section named after it.

#include <QStringView>

namespace AppSettings::Keys {

// Sections of the program as a whole.
inline constexpr QStringView kMain = u"Main";
inline constexpr QStringView kLastDocuments = u"LastDocuments";  // keys "0" (newest) to "9"

// Section "Main".
inline constexpr QStringView kFontSize = u"FontSize";
inline constexpr QStringView kLocalizationFile = u"localizationFile";
inline constexpr QStringView kDarkMode = u"DarkMode";
inline constexpr QStringView kStartDate = u"StartDate";
inline constexpr QStringView kLastOpened = u"LastOpened";
inline constexpr QStringView kPanelWidth = u"PanelWidth";  // also in window sections
inline constexpr QStringView kSyncAccount = u"syncAccount";
inline constexpr QStringView kSyncToken = u"syncToken";

// Window sections.
inline constexpr QStringView kWindowWidth = u"windowWidth";
inline constexpr QStringView kWindowHeight = u"windowHeight";
inline constexpr QStringView kWindowMaximized = u"windowMaximazed";  // spelled so in every file
inline constexpr QStringView kActivePanel = u"ActivePanel";
inline constexpr QStringView kColumnsOrder = u"ColumnsOrder_";
inline constexpr QStringView kColumnWidth = u"ColumnWidth_";
inline constexpr QStringView kColumnVisible = u"ColumnVisible_";
inline constexpr QStringView kPercentColumnWidth = u"PercentColumnWidth";
inline constexpr QStringView kSortColumn = u"SortColumn";
inline constexpr QStringView kSortAscending = u"SortAscending";
inline constexpr QStringView kPanelHeight = u"PanelHeight";
inline constexpr QStringView kPanelVisible = u"PanelVisible";
inline constexpr QStringView kPanelPosition = u"PanelPosition";
inline constexpr QStringView kShowFavorites = u"ShowFavorites";
inline constexpr QStringView kShowAll = u"ShowAll";
inline constexpr QStringView kShowTotal = u"ShowTotal";
inline constexpr QStringView kShowPaidLoans = u"ShowPaidLoans";
inline constexpr QStringView kShowChart = u"ShowChart";
inline constexpr QStringView kShowAmountDetails = u"ShowAmountDetails";
inline constexpr QStringView kShowVoided = u"ShowVoided";
inline constexpr QStringView kAmortization = u"Amortization";
inline constexpr QStringView kAlternativeDate = u"AlternativeDate";
inline constexpr QStringView kPnlReportCompare = u"PnlReportCompare";
inline constexpr QStringView kPnlShowPercentage = u"PnlShowPercentage";
inline constexpr QStringView kHistoryDepth = u"HistoryDepth";
inline constexpr QStringView kHistoryAscending = u"HistoryAscending";
inline constexpr QStringView kGroupBy = u"GroupBy";
inline constexpr QStringView kGroupIncomeAndExpense = u"GroupIncomeAndExpense";
inline constexpr QStringView kGroupTransfers = u"GroupTransfers";
inline constexpr QStringView kGroupDescriptions = u"GroupDescriptions";
inline constexpr QStringView kGroupCreditsAndLoans = u"GroupCreditsAndLoans";
inline constexpr QStringView kReportType = u"ReportType";
inline constexpr QStringView kReportExpenses = u"ReportExpenses";
inline constexpr QStringView kReportAmountType = u"ReportAmountType";
inline constexpr QStringView kReportInterval = u"ReportInterval";
inline constexpr QStringView kChartType = u"ChartType";
inline constexpr QStringView kEntryType = u"EntryType";
inline constexpr QStringView kAction = u"Action";
// In a section named by a database's identity stamp in signed decimal.
inline constexpr QStringView kLastUserId = u"lastUserID";

}  // namespace AppSettings::Keys
