#pragma once
// The seam between the main dialog's logic (CKivoPatcherDlg, toolkit-neutral) and whatever shows it:
// the Qt window, the console front end, or a recording fake in tests.
//
// DialogView is what the logic asks of a front end: controls addressed by their numeric ids (see
// ControlIds.h), progress bars, browsers, the window itself, message boxes, the waiting window and the
// end of the dialog. DialogController is what a front end asks of the logic: commands (button clicks),
// the page-shape rebuild it was asked to run, and the texts to paint over the page background.
//
// Threads. The logic calls the view from the user-interface thread and from its worker threads.
// Every DialogView operation may be called from any thread. A front end with thread-bound widgets
// carries out a call made off the UI thread on the UI thread; operations that return a value or that
// block (MessageBox, LoadButtonImages, ScreenSize) wait for it there, the others may be queued. Calls
// made by one thread take effect in the order they were made. A call made on the UI thread is carried
// out at once (a front end must not queue-and-wait on its own thread: that would dead-lock).
#include "KivoPatcher/Dialog/ControlIds.h"
#include "Vollum/System/String.h"
#include <cstdint>
#include <vector>

// A rectangle in client pixels, right and bottom exclusive.
struct ViewRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ViewRect&) const = default;
};

struct ViewColour
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const ViewColour&) const = default;
};

// A decoded bitmap: width x height pixels, row-major from the top-left, 0xRRGGBB per pixel.
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Fonts the page texts use.
enum class TextFont
{
    Default,    // the window's default font
    Status,     // "Times New Roman", height 14 pixels, weight 400 (patch page status line)
    ServerPage, // "Times New Roman", height 16 pixels, weight 400 (server page text)
};

// How a text sits in its area. All are single-line and vertically centred.
enum class TextAlign
{
    LeftNoClip,    // left-aligned, may spill over the area
    CentreNoClip,  // horizontally centred, may spill over the area
    CentreClipped, // horizontally centred, cut at the area's edges
};

// One text that the page painting draws on a transparent background over the page's bitmap.
struct TextItem
{
    Vollum::String text;
    ViewRect area;
    ViewColour colour;
    TextFont font = TextFont::Default;
    TextAlign align = TextAlign::LeftNoClip;
    bool operator==(const TextItem&) const = default;
};

// The pages of the main dialog (the page shown is kept by the application, see DialogHost).
enum class DialogPage : int
{
    None = 0, // before start-up has shown the dialog
    News = 1,
    Server = 2,
    Patch = 3,
};

// How the dialog ended.
enum class DialogResult
{
    Ok = 1,
    Cancel = 2,
};

// Image states of a hover button (the dialog sets them; HoverButtonState.h has the drawing rules).
enum class ImageState : int
{
    Auto = 0,    // normal, hover or pressed picture as the mouse does
    Normal = 1,  // always the normal picture
    Hover = 2,   // always the hover picture
    Pressed = 3, // always the pressed picture (selected or unavailable)
};

class DialogView
{
public:
    virtual ~DialogView() = default;

    // --- Controls (hover buttons, browsers, progress bars, by id) -----------------------------------
    // Moves and sizes a control; client pixels of the 800 x 532 window. Negative or zero sizes are
    // allowed (a control of size 0 x 0 is invisible even when shown).
    virtual void PlaceControl(int id, int x, int y, int width, int height) = 0;
    // Shows or hides a control. Hidden controls take no clicks.
    virtual void ShowControl(int id, bool show) = 0;
    // Sets a hover button's image state (ImageState). Takes effect at the next redraw of the button.
    virtual void SetImageState(int id, ImageState state) = 0;
    // Sets the text drawn centred over a hover button's picture (empty: no text). Takes effect at the
    // next redraw of the button.
    virtual void SetControlText(int id, const Vollum::String& text) = 0;
    // Loads a hover button's normal, hover and pressed pictures from image files (paths relative to
    // the current folder). Returns 1 when all three loaded, else 0. A picture that fails to load is
    // dropped (the button draws nothing for it); the others are kept. When all three loaded, the
    // button is resized to the normal picture's size, keeping its position.
    virtual int LoadButtonImages(int id, const Vollum::String& normal, const Vollum::String& hover,
                                 const Vollum::String& pressed) = 0;
    // Redraws a control at once with its current image state and text.
    virtual void RedrawControl(int id) = 0;

    // --- Progress bars (ControlId::kProgressFile, kProgressTotal) ---------------------------------
    // A position outside the bar's range shows as the nearer end of it (ClampProgressPosition), as a
    // progress control clamps it.
    virtual void SetProgressRange(int id, int low, int high) = 0;
    virtual void SetProgressPosition(int id, int position) = 0;

    // --- Browsers ----------------------------------------------------------------------------------
    // Navigates a browser control to a URL. With an empty target the page loads into the control;
    // with the target "_blank" it opens in a new top-level browser window. An empty URL is passed on
    // as it is. Browsers keep their content while hidden.
    virtual void Navigate(int browserId, const Vollum::String& url, const Vollum::String& target) = 0;

    // --- The window --------------------------------------------------------------------------------
    virtual void SetCaption(const Vollum::String& caption) = 0;
    // Screen width and height in pixels (for centring the window).
    virtual void ScreenSize(int& width, int& height) = 0;
    // Places the window at (x, y) (may be negative) with the given size, at the top of the z-order.
    virtual void PlaceWindow(int x, int y, int width, int height) = 0;
    // Cuts the window's shape to the union of these rectangles (client pixels, right and bottom
    // exclusive) and redraws it.
    virtual void SetWindowRegion(const std::vector<ViewRect>& rectangles) = 0;
    // Loads the background picture of a page (News, Server or Patch) for painting. Returns false when it
    // cannot be loaded; the page is then painted without a background.
    virtual bool LoadPageBackground(DialogPage page, const Vollum::String& path) = 0;
    // Decodes an image file into pixels (for the window-shape scan). Returns false when the file is
    // missing or not an image. Touches no widget.
    virtual bool DecodeImage(const Vollum::String& path, RgbImage& image) = 0;
    // Redraws the whole window at once (background, texts and all visible controls).
    virtual void RedrawWindow() = 0;
    // Redraws one area of the window at once (background and the texts in it).
    virtual void RedrawArea(const ViewRect& area) = 0;
    // Asks for the page shape to be rebuilt later: the front end calls
    // DialogController::OnPageShape on the UI thread after the current event has been handled
    // (posted, never run inside this call). A front end without a window shape may do nothing.
    virtual void PostPageShape() = 0;

    // --- Message boxes -----------------------------------------------------------------------------
    // Shows a message with an OK button and returns once it has been answered. The caption is given
    // in full (the dialog passes the application name where a box has no title of its own). May be
    // called from any thread; a worker that calls it waits for the answer.
    virtual void MessageBox(const Vollum::String& caption, const Vollum::String& text) = 0;
    // Asks a question with Yes and No buttons (No the default) and returns true for Yes, once answered.
    // Called by the dialog's commands, on the UI thread.
    virtual bool AskYesNo(const Vollum::String& caption, const Vollum::String& text) = 0;
    // A note on the state of the run that needs no answer. A passing one (a retry about to happen)
    // may be left unshown; a lasting one (the server list is an old one) is shown until dismissed
    // and never blocks. Any thread.
    virtual void ShowNotice(const Vollum::String& text, bool lasting) = 0;

    // --- The tracker waiting window ----------------------------------------------------------------
    // Creates (once) and shows a borderless 320 x 100 window centred on the screen, painting
    // "res/waiting.bmp" (nothing when that cannot be loaded).
    virtual void ShowWaitingWindow() = 0;
    // Hides the waiting window if there is one (it is not destroyed).
    virtual void HideWaitingWindow() = 0;

    // --- The end -----------------------------------------------------------------------------------
    // Ends the dialog with OK or Cancel: the front end closes the window and returns the result from
    // its modal run. Further view calls after this are ignored.
    virtual void EndDialog(DialogResult result) = 0;
};

// What a front end asks of the dialog logic (implemented by CKivoPatcherDlg). All on the UI thread.
class DialogController
{
public:
    virtual ~DialogController() = default;
    // Once, after the view exists and before it is shown: the dialog's initialisation. Returns true.
    virtual bool OnInitDialog() = 0;
    // A click on a control (button id). Ids of controls that have no command are ignored.
    virtual void OnCommand(int id) = 0;
    // Enter ends the dialog with OK; Escape and the window-close command with Cancel.
    virtual void OnEnterKey() = 0;
    virtual void OnCancelKey() = 0;
    // The repair command (the window's context menu and F5; the console's --repair): on the patch
    // page, once the plan is there, checks and repairs the installation's files.
    virtual void OnRepair() = 0;
    // The name of the repair command for a menu: the skin's "MSG_REPAIR_MENU", else "Repair".
    virtual Vollum::String RepairCommandText() const = 0;
    // The rebuild asked for by DialogView::PostPageShape: loads the current page's bitmap and sets the
    // window's shape (from its region cache when valid).
    virtual void OnPageShape() = 0;
    // The page shown now. Its background is painted first.
    virtual DialogPage CurrentPage() const = 0;
    // The texts to draw over the current page's background, in drawing order.
    virtual std::vector<TextItem> PageTexts() const = 0;
};

// The position a progress bar with that range shows: positions below the range show as its low end,
// above it as its high end.
inline int ClampProgressPosition(int position, int low, int high)
{
    return position < low ? low : (position > high ? high : position);
}

