/*
 * Turns a numeric id into its user-visible text. The texts sit in one constant table in ascending
 * order of id, which LoadString searches by halving; a check at compile time guards that order. An
 * entry may hold several parts divided by line breaks, and PromptOf and TipOf cut a loaded entry
 * at the first of them. The functions pass views and copy no text; what LoadString returns points
 * at string literals and stays valid for the whole run.
 */
#include "res/Strings.h"

#include <algorithm>
#include <array>

#include "res/Commands.h"

namespace orvane::res {

namespace {

// One row of the table. nId is the sort key, and it may belong to a plain text (kIds names from
// Strings.h) or to a command from Commands.h; both kinds share one range of numbers, so an id must
// not be used twice.
struct StringEntry {
    int nId;
    std::string_view text;
};

// A count's entry is its singular, a line break and its plural.
// Sorted by id. %1 in a text stands for a file path, and %2 after it for why
// the file was refused.
constexpr std::array kStringTable = {
    StringEntry{kIdsToolBarStandard, "Standard"},
    StringEntry{kIdsToolBarCustomize, "Customize..."},
    StringEntry{kIdsDocTemplate,
                "Simulator\n\nSimulator\n\n\nSimulator.Document\nSimulator.Document"},
    StringEntry{kIdLogSaveAs, "Save every line of the log in a text file\nSave Log As"},
    StringEntry{kIdsOutputPane, "Output"},
    StringEntry{kIdsLogTab, "Log"},
    StringEntry{kIdsDocumentFilters, "Simulator documents (*.sim);;All Files (*)"},
    StringEntry{kIdsLogFilters, "Text files (*.txt *.log);;All Files (*)"},
    StringEntry{kIdsSaveLogFailed, "Failed to save the log as %1: %2."},
    StringEntry{kIdsHelpTitle, "Orvane Help"},
    StringEntry{kIdsAboutText,
                "<p><b>%1</b> %2</p>"
                "<p>Plays phasor measurement units towards a phasor data concentrator over IEEE "
                "C37.118.</p>"
                "<p>Copyright &copy; 2026 the Orvane developers.</p>"
                "<p>Licence: all rights reserved; the project has not yet published a "
                "licence for this program.</p>"
                "<p>Built with Qt %3, running on Qt %4; Qt is used under the GNU LGPL "
                "version 3.</p>"},
    StringEntry{kIdsHelpBack, "&Back"},
    StringEntry{kIdsHelpNotShipped,
                "%1 is not part of the help; it is among the program's source files."},
    StringEntry{kIdsStreamPane, "Stream"},
    StringEntry{kIdsStreamColumns,
                "Address\nVersion\nConnected since\nData\nFrames sent\nDropped\nQueued bytes"},
    StringEntry{kIdsStreamPdcs, "PDC connections"},
    StringEntry{kIdsStreamUdp, "UDP destinations"},
    StringEntry{kIdsStreamRate, "Achieved rate %1 frames/s (set %2/s), %3 sent, %4 dropped"},
    StringEntry{kIdsStreamMaxPdcs, "PDCs served at once (from the next Start):"},
    StringEntry{kIdsDataFrameCount, "%1 data frame\n%1 data frames"},
    StringEntry{kIdsValuesPane, "Values"},
    StringEntry{kIdsValuesColumns, "Value\nLast data frame\nChannel"},
    StringEntry{kIdsValuesNoPmu, "No PMU selected"},
    StringEntry{kIdsValuesNoFrame, "No data frame sent yet"},
    StringEntry{kIdsValuesTimeQuality, "Time quality"},
    StringEntry{kIdsValuesPhasor, "Phasor %1"},
    StringEntry{kIdsValuesAnalog, "Analog %1"},
    StringEntry{kIdsValuesDigital, "Digital %1"},
    StringEntry{kIdsValuesPmu, "%1 (IDCODE %2)"},
    StringEntry{kIdsPlotQuantity, "Plot FREQ and"},
    StringEntry{kIdsPlotSpan, "last %1 s"},
    StringEntry{kIdsPlotFrequency, "FREQ"},
    StringEntry{kIdsPlotFrequencyAxis, "FREQ (Hz)"},
    StringEntry{kIdsPlotTime, "Time (s)"},
    StringEntry{kIdsPlotMagnitude, "%1 magnitude"},
    StringEntry{kIdsPlotAngle, "%1 angle"},
    StringEntry{kIdsPlotMagnitudeAxis, "Magnitude (%1)"},
    StringEntry{kIdsPlotAngleAxis, "Angle (degrees)"},
    StringEntry{kIdsPhasorUnits, "V\nA"},
    StringEntry{kIdsStationFilters, "Station files (*.json);;All files (*)"},
    StringEntry{kIdsStationSaveFailed, "Failed to save the station file %1: %2."},
    StringEntry{kIdsStationRefused, "Station file %1 not saved: %2"},
    StringEntry{kIdsStationFleet,
                "%1: /streams: a list of streams runs as a fleet, headless: orvane --headless "
                "--station %1"},
    StringEntry{kIdsScenarioPane, "Scenario"},
    StringEntry{kIdsScenarioColumns, "At\nKind\nPMUs\nValues\nState"},
    StringEntry{kIdsScenarioFilters, "Scenario files (*.json);;All files (*)"},
    StringEntry{kIdsScenarioNone, "No scenario loaded"},
    StringEntry{kIdsScenarioOpen, "Open..."},
    StringEntry{kIdsScenarioClear, "Clear"},
    StringEntry{kIdsScenarioFire, "Fire"},
    StringEntry{kIdsScenarioFireHint, "Event to fire now, e.g. freq-step 2 +0.2"},
    StringEntry{kIdsScenarioStates,
                "pending\nfired\nby hand, pending\nfired by hand\nby hand, waits for data"},
    StringEntry{kIdsScenarioWaiting, "%1: %2, the timeline begins when data goes on"},
    StringEntry{kIdsScenarioRunning, "%1: %2 of %3 fired, %4 s after data on"},
    StringEntry{kIdsScenarioOpened, "Opened scenario file %1: %2"},
    StringEntry{kIdsScenarioCleared, "Scenario cleared: the output signals play again"},
    StringEntry{kIdsScenarioNotFired, "Event not fired: %1"},
    StringEntry{kIdsScenarioNoScenario, "no scenario is loaded"},
    StringEntry{kIdsScenarioNoSuchPmu,
                "the event names a PMU the simulator does not have (it has %1)"},
    StringEntry{kIdsEventCount, "%1 event\n%1 events"},
    StringEntry{kIdsScenarioNeedsTcp,
                "%1 needs the data frames on the PDC's TCP connection, and this stream sends "
                "them by UDP"},
    StringEntry{kIdsUnknownFileKind, "%1: not a document, station or scenario file: %2"},
    StringEntry{
        kIdFileOpenStation,
        "Run the stream a station file describes instead of the panel's\nOpen Station File"},
    StringEntry{kIdFileSaveStationAs, "Save the stream as a station file\nSave Station File As"},
    StringEntry{kIdFileOpenScenario,
                "Play the grid events and stream faults of a scenario file\nOpen Scenario"},
    StringEntry{kIdFileClearScenario, "Play the output signals again\nClear Scenario"},
    StringEntry{kIdsAppTitle, "Simulator"},
    StringEntry{kIdsIdleMessage, "Ready"},
    StringEntry{kIdsUntitled, "Untitled"},
    StringEntry{kIdsFailedToOpen, "Failed to open the document %1: %2."},
    StringEntry{kIdsFailedToSave, "Failed to save the document %1: %2."},
    StringEntry{kIdsNoHelp, "No help is installed for Simulator."},
    StringEntry{kIdsCaption, "Orvane"},
    StringEntry{kIdFileNew, "Create a new document\nNew"},
    StringEntry{kIdFileOpen, "Open an existing document\nOpen"},
    StringEntry{kIdFileSave, "Save the active document\nSave"},
    StringEntry{kIdFileSaveAs, "Save the active document with a new name\nSave As"},
    StringEntry{kIdAppAbout, "Display program information, version number and copyright\nAbout"},
    StringEntry{kIdAppExit, "Quit the application; prompts to save documents\nExit"},
    StringEntry{kIdHelpFinder, "List Help topics\nHelp Topics"},
    StringEntry{kIdIndicatorCaps, "CAP"},
    StringEntry{kIdIndicatorNum, "NUM"},
    StringEntry{kIdIndicatorScroll, "SCRL"},
    StringEntry{kIdViewStatusBar, "Show or hide the status bar\nToggle Status Bar"},
};

// Compares each row with the one before it. The test is >=, so two rows with the same id fail as
// well as two in the wrong order: 342 before 343 passes, while 343 before 342 or 342 twice does
// not. A binary search over an unsorted table could miss entries that are there, and of two equal
// ids it would find just the first.
constexpr bool SortedById() {
    for (std::size_t i = 1; i < kStringTable.size(); ++i) {
        if (kStringTable[i - 1].nId >= kStringTable[i].nId) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Looks first at the range of recent-file commands, then in the table. An unknown id gives an
// empty view, not an error, so a caller that needs a text has to test for it.
std::string_view LoadString(int id) {
    // Evaluated by the compiler: a row added in the wrong place stops the build and costs nothing
    // at run time.
    static_assert(SortedById());
    // The recent-file commands, both ends included, share one text and need no rows of their own.
    // It has no line break, so TipOf yields an empty tooltip for them.
    if (id >= kIdFileMruFirst && id <= kIdFileMruLast) {
        return "Open this document";
    }
    // lower_bound yields the first row whose id is not less than the one asked for, which need not
    // be a match. Asking for 308, which has no row, lands on 310, and the comparison of ids turns
    // that into an empty text. An id above the last row gives end(), so that test has to come
    // before the row is read.
    const auto it = std::ranges::lower_bound(kStringTable, id, {}, &StringEntry::nId);
    return it != kStringTable.end() && it->nId == id ? it->text : std::string_view{};
}

// Without a line break find gives npos, and substr then returns the whole entry. "Save the active
// document\nSave" yields "Save the active document"; for a count such as "%1 event\n%1 events" the
// same cut gives the singular.
std::string_view PromptOf(std::string_view entry) {
    return entry.substr(0, entry.find('\n'));
}

// Returns what follows the first line break, later breaks included, so an entry of more than two
// parts comes back with its remaining parts still joined. For a count's entry this is the plural.
std::string_view TipOf(std::string_view entry) {
    const auto lineBreak = entry.find('\n');
    // npos has to be caught here: npos + 1 wraps round to 0, and substr would return the whole
    // entry as its own tooltip. A break at the very end is harmless, since substr at the full
    // length gives an empty view.
    return lineBreak == std::string_view::npos ? std::string_view{} : entry.substr(lineBreak + 1);
}

}  // namespace orvane::res
