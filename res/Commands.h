#pragma once

namespace orvane::res {

// Command and window ids, numbered as the platform's resource script numbers
// them; each menu item, accelerator and toolbar button carries one.
inline constexpr int kIdFileNew = 57600;
inline constexpr int kIdFileOpen = 57601;
inline constexpr int kIdFileSave = 57603;
inline constexpr int kIdFileSaveAs = 57604;
inline constexpr int kIdFileMruFirst = 57616;  // recent files 1 to 4: 57616 to 57619
inline constexpr int kIdFileMruLast = 57631;
inline constexpr int kRecentFileCount = 4;
inline constexpr int kIdEditClear = 57632;
inline constexpr int kIdEditCopy = 57634;
inline constexpr int kIdEditCut = 57635;
inline constexpr int kIdEditPaste = 57637;
inline constexpr int kIdEditUndo = 57643;
inline constexpr int kIdAppAbout = 57664;
inline constexpr int kIdAppExit = 57665;
inline constexpr int kIdHelpFinder = 57667;
inline constexpr int kIdContextHelp = 57669;
inline constexpr int kIdHelp = 57670;
inline constexpr int kIdNextPane = 57680;
inline constexpr int kIdPrevPane = 57681;

// Station files (a stream of any shape, in JSON), beside the document file.
inline constexpr int kIdFileOpenStation = 32771;
inline constexpr int kIdFileSaveStationAs = 32772;
// Scenario files: grid events and stream faults on the stream's timeline.
inline constexpr int kIdFileOpenScenario = 32773;
inline constexpr int kIdFileClearScenario = 32774;

inline constexpr int kIdViewCustomize = 126;
inline constexpr int kIdLogSaveAs = 150;
inline constexpr int kIdViewOutputPane = 149;
inline constexpr int kIdViewToolbars = 59392;  // placeholder for the list of bars and panes
inline constexpr int kIdViewStatusBar = 59393;

inline constexpr int kIdLookFirst = 210;  // the visual looks: 210 to 218
inline constexpr int kIdLookLast = 218;
inline constexpr int kDefaultLook = 214;

// Windows.
inline constexpr int kIdwToolBar = 59392;
inline constexpr int kIdwStatusBar = 59393;
inline constexpr int kIdwMenuBar = 59398;
inline constexpr int kIdwUserToolBarFirst = 59432;  // ten user-defined toolbars
inline constexpr int kIdwUserToolBarLast = 59441;

inline constexpr int kIdIndicatorCaps = 59137;
inline constexpr int kIdIndicatorNum = 59138;
inline constexpr int kIdIndicatorScroll = 59139;

}  // namespace orvane::res
