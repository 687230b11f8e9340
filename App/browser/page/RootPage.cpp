/*
 * Turns engine key events into signals and shortcut marks, and supplies neutral defaults for the
 * page operations that derived pages override. A key meets OnPreKeyEvent, which can mark it as a
 * shortcut through IsBrowserShortcut, and OnKeyEvent, which copies it into a ZNkeyEvent and emits
 * it.
 */
#include "RootPage.h"

const char* const RootPage::kDefaultFavicon = ":/Resources/imgs/default_favicon_2x.png";

RootPage::Delegate::~Delegate() = default;
void RootPage::Delegate::OnSetFullscreen(bool) {}
void RootPage::Delegate::OnPageBrowserGotFocus(void*) {}

RootPage::RootPage(QWidget* parent) : QMainWindow(parent)
{
    // Queued connections must copy signal arguments by registered type, so ZNkeyEvent is
    // registered before a page can emit one.
    qRegisterMetaType<ZNkeyEvent>("ZNkeyEvent");
}

RootPage::~RootPage() = default;

// A null pixmap selects the default icon, whereas ResetFavicon leaves the pixmap null.
void RootPage::SetFavicon(const QPixmap& pixmap)
{
    favicon = pixmap.isNull() ? QPixmap(QLatin1String(kDefaultFavicon)) : pixmap;
}

void RootPage::OnWindowMoved() {}
void RootPage::CancelDownload() {}
void RootPage::openDialogIE(const QString&) {}
bool RootPage::IsKernelChosenByUser() { return false; }
void RootPage::setKernelType(int, const QString&) {}
int RootPage::GetKernelType() { return 0; }
int RootPage::GetRootWindowId() { return 0; }
void RootPage::load(const QString&) {}
bool RootPage::IsSiteInfoVisible() { return false; }
bool RootPage::IsClosing() { return false; }
bool RootPage::FinishClose() { return false; }
void RootPage::DpiAdaption(double, double) {}
void RootPage::OnPageServiceCall(int, qint64, const QString&, const QVariantList&) {}

bool RootPage::IsBrowserShortcut(uint32_t modifiers, int key)
{
    // Tested before the modifiers, so these three keys count in any combination, for example
    // Ctrl+F5.
    if (key == 122 || key == 116 || key == 27)  // F11, F5, Esc
        return true;
    // The whole modifier value must match, not just one bit: Ctrl+T (4, 84) is a shortcut, but
    // Ctrl+Shift+T (6, 84) reaches case 6, which does not list 84, and gives false.
    switch (modifiers) {
    case 0:
        return key == 123;  // F12
    // 14 is 2 + 4 + 8, so Shift, Control and Alt are held together.
    case 14:
        return key == 123 || key == 112;  // F12, F1
    case 4: {
        static const int keys[] = {70, 80, 82, 84, 85, 87, 78, 48, 96, 187, 107, 189, 109, 9};
        for (int k : keys) {
            if (k == key)
                return true;
        }
        return false;
    }
    case 6:
        return key == 73 || key == 80 || key == 78;  // I, P, N
    case 8:
        return key == 37 || key == 39 || key == 36;  // Left, Right, Home
    default:
        return false;
    }
}

bool RootPage::OnPreKeyEvent(const CefKeyEvent& event, bool* isKeyboardShortcut)
{
    // The flag is set but never cleared here, so a value the caller put in stays when the key is
    // no shortcut.
    if (isKeyboardShortcut && IsBrowserShortcut(event.modifiers, event.native_key_code))
        *isKeyboardShortcut = true;
    return false;
}

bool RootPage::OnKeyEvent(const CefKeyEvent& event)
{
    ZNkeyEvent record;
    record.type = event.type;
    record.modifiers = event.modifiers;
    record.windows_key_code = event.native_key_code;
    record.native_key_code = event.native_key_code;
    record.is_system_key = event.is_system_key;
    record.character = event.character;
    record.unmodified_character = event.unmodified_character;
    record.focus_on_editable_field = event.focus_on_editable_field;
    switch (event.type) {
    case KEYEVENT_RAWKEYDOWN:
    case KEYEVENT_KEYDOWN:
        emit pageKeyPressEvent(record);
        // The signal goes out first, so listeners hear this key too; true is returned for Ctrl+W
        // (87) alone, with no other modifier bit set.
        return event.modifiers == EVENTFLAG_CONTROL_DOWN && event.windows_key_code == 87;
    case KEYEVENT_KEYUP:
        emit pageKeyReleaseEvent(record);
        return false;
    // Character events emit no signal.
    default:
        return false;
    }
}
