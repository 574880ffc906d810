/* pelorin-test-textbox TEXT: another program with a text control, its text selected, in the
   foreground, as a user has it before pressing a shortcut. An empty TEXT selects nothing. It
   answers Ctrl+C as Windows' own edit control does and ends when its standard input closes. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static DWORD WINAPI watchInput(LPVOID window)
{
    char buffer[64];
    while (fgets(buffer, sizeof buffer, stdin))
        ;
    PostMessageW((HWND)window, WM_CLOSE, 0, 0);
    return 0;
}

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t *text = argc > 1 ? argv[1] : L"";

    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"PelorinTestTextBox";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"pelorin-test-textbox", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  100, 100, 400, 120, NULL, NULL, windowClass.hInstance, NULL);
    HWND edit = CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 360, 30, window, NULL,
                                windowClass.hInstance, NULL);
    SetForegroundWindow(window);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, wcslen(text) ? -1 : 0);
    printf("ready\n");
    fflush(stdout);
    CreateThread(NULL, 0, watchInput, window, 0, NULL);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
