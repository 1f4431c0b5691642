#pragma once

// Where a user clicks to reach the manual in an editor of 980 x 750 in the
// COMPACT mode (scale 1, so logical and real pixels agree), fresh settings:
// the editor's Help button, its settings cog, the settings panel's HELP and
// CLOSE, the viewer's CLOSE and a point of its page, the top bar's SAVE
// (its preset name field takes keys) and LOAD SAMPLE. The shipped-build tests click these points with real
// pointer events; the unit tests check each one lies on its button.

namespace KelmoraTest::ManualClickPoints
{
struct Point
{
    int x, y;
};

inline constexpr int editorWidth = 980;
inline constexpr int editorHeight = 750;

inline constexpr Point help { 906, 153 };
inline constexpr Point settings { 864, 153 };
inline constexpr Point settingsHelp { 559, 83 };
inline constexpr Point settingsClose { 903, 45 };
inline constexpr Point viewerClose { editorWidth - 10 - 41, 6 + 14 };
inline constexpr Point save { 689, 153 };
inline constexpr Point loadSample { 60, 153 };

/** A point on the page, inside the viewer, away from its text and links. */
inline constexpr Point inPage { editorWidth - 60, editorHeight - 60 };

/** The web view's area under the viewer's 41-px header. */
inline constexpr int pageTop = 41;
} // namespace KelmoraTest::ManualClickPoints
