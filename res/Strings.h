/*
 * Names the ids of the plain texts and declares the lookup and the two functions that split an
 * entry. A new id needs a number not yet taken, by a command of Commands.h either, and a row at
 * its numeric place in kStringTable; without a row LoadString returns an empty text. The order of
 * the constants here is free, unlike that of the table.
 */
#pragma once

#include <string_view>

namespace orvane::res {

// Ids of the string table entries that are not command prompts.
inline constexpr int kIdsToolBarStandard = 124;
inline constexpr int kIdsToolBarCustomize = 125;
// Seven fields divided by line breaks; three of them are empty and hold their places.
inline constexpr int kIdsDocTemplate = 128;
inline constexpr int kIdsOutputPane = 157;
inline constexpr int kIdsLogTab = 300;
inline constexpr int kIdsDocumentFilters = 301;
inline constexpr int kIdsLogFilters = 302;
inline constexpr int kIdsSaveLogFailed = 303;
inline constexpr int kIdsHelpTitle = 304;
inline constexpr int kIdsAboutText = 305;
inline constexpr int kIdsHelpBack = 306;
inline constexpr int kIdsHelpNotShipped = 307;
inline constexpr int kIdsStreamPane = 310;
// Seven column titles, one per line, so their order is the order of the columns.
inline constexpr int kIdsStreamColumns = 311;
inline constexpr int kIdsStreamPdcs = 312;
inline constexpr int kIdsStreamUdp = 313;
// %1 is the achieved rate, %2 the set rate, %3 the frames sent and %4 those dropped.
inline constexpr int kIdsStreamRate = 314;
inline constexpr int kIdsStreamMaxPdcs = 315;
// Singular and plural on two lines, as for kIdsEventCount.
inline constexpr int kIdsDataFrameCount = 316;
inline constexpr int kIdsStationFilters = 340;
inline constexpr int kIdsStationSaveFailed = 341;
inline constexpr int kIdsStationRefused = 342;
inline constexpr int kIdsScenarioPane = 350;
inline constexpr int kIdsScenarioColumns = 351;
inline constexpr int kIdsScenarioFilters = 352;
inline constexpr int kIdsScenarioNone = 353;
inline constexpr int kIdsScenarioOpen = 354;
inline constexpr int kIdsScenarioClear = 355;
inline constexpr int kIdsScenarioFire = 356;
inline constexpr int kIdsScenarioFireHint = 357;
// Five state names, one per line; a reader that picks one by position depends on their order.
inline constexpr int kIdsScenarioStates = 358;
inline constexpr int kIdsScenarioWaiting = 359;
inline constexpr int kIdsScenarioRunning = 360;
inline constexpr int kIdsScenarioOpened = 361;
inline constexpr int kIdsScenarioCleared = 362;
inline constexpr int kIdsScenarioNotFired = 363;
inline constexpr int kIdsScenarioNoScenario = 364;
inline constexpr int kIdsScenarioNoSuchPmu = 365;
inline constexpr int kIdsEventCount = 366;
inline constexpr int kIdsScenarioNeedsTcp = 367;
inline constexpr int kIdsUnknownFileKind = 380;
// Its text uses %1 twice, in front of the message and in the command line it suggests.
inline constexpr int kIdsStationFleet = 343;
inline constexpr int kIdsValuesPane = 320;
inline constexpr int kIdsValuesColumns = 321;
inline constexpr int kIdsValuesNoPmu = 322;
inline constexpr int kIdsValuesNoFrame = 323;
inline constexpr int kIdsValuesTimeQuality = 324;
inline constexpr int kIdsValuesPhasor = 325;
inline constexpr int kIdsValuesAnalog = 326;
inline constexpr int kIdsValuesDigital = 327;
inline constexpr int kIdsValuesPmu = 328;
inline constexpr int kIdsPlotQuantity = 330;
inline constexpr int kIdsPlotSpan = 331;
inline constexpr int kIdsPlotFrequency = 332;
inline constexpr int kIdsPlotFrequencyAxis = 333;
inline constexpr int kIdsPlotTime = 334;
inline constexpr int kIdsPlotMagnitude = 335;
inline constexpr int kIdsPlotAngle = 336;
inline constexpr int kIdsPlotMagnitudeAxis = 337;
inline constexpr int kIdsPlotAngleAxis = 338;
// Two lines, V and then A.
inline constexpr int kIdsPhasorUnits = 339;
inline constexpr int kIdsAppTitle = 57344;
inline constexpr int kIdsIdleMessage = 57345;
inline constexpr int kIdsUntitled = 57348;
inline constexpr int kIdsFailedToOpen = 57349;
inline constexpr int kIdsFailedToSave = 57350;
inline constexpr int kIdsNoHelp = 57351;
inline constexpr int kIdsCaption = 57352;

// The entry with this id, or an empty text. A command's entry is its
// status-bar prompt, then a line break and its tooltip.
std::string_view LoadString(int id);

// The part of a command's entry before the line break (the status-bar prompt)
// and the part after it (the tooltip; empty when there is none).
std::string_view PromptOf(std::string_view entry);
// Both functions return views into entry, so the characters behind it have to outlive the result.
std::string_view TipOf(std::string_view entry);

}  // namespace orvane::res
