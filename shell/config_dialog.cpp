// The configure mode. The saver has no settings: the dialog holds only OK
// and Cancel and stores nothing whichever is pressed.
#include "shell/saver_shell.h"

BOOL PrepareDialogClasses(HINSTANCE) {
  // The place to register classes that a dialog's controls need; ours uses
  // only the system's buttons.
  return 1;
}

INT OpenConfiguration(HWND owner) {
  if (!PrepareDialogClasses(g_saverState.instance)) return 0;
  return static_cast<INT>(DialogBoxParamA(g_saverState.instance, MAKEINTRESOURCEA(kConfigDialogId),
                                          owner, ConfigDialogProc, 0));
}

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return 1;  // the system puts the focus on the first tab stop, OK
    case WM_COMMAND:
      // Enter arrives as IDOK, Esc and the close box as IDCANCEL; the
      // notification code does not matter.
      switch (LOWORD(wParam)) {
        case IDOK:
          EndDialog(dialog, 1);
          return 1;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}
