// The floor of a query's round trip under Winsock: a bare server in a Win32 message loop on
// loopback, built as karven.exe's listener is (non-blocking sockets reporting through
// WSAAsyncSelect to a message-only window, no second thread), that answers "*IDN?" with a fixed
// line and "*OPC?" with "1" at once in the read message, and drops every other line. Prints its
// port, then serves until killed. With --window the same thread also shows a plain window of
// 720 x 280, as karven.exe's thread shows its form: under Wine a thread with a window on the
// X server reads its X connections in every wait and every look at its queue.
#include <winsock2.h>
// winsock2.h comes before windows.h.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;

SOCKET listening = INVALID_SOCKET;
std::map<SOCKET, std::string> lines;  // each client's line so far

void Answer(SOCKET peer) {
  char buffer[65536];
  const int got = recv(peer, buffer, sizeof buffer, 0);
  if (got <= 0) return;  // FD_CLOSE follows, or nothing waits
  std::string& line = lines[peer];
  std::string answers;
  for (int i = 0; i < got; ++i) {
    if (buffer[i] != '\n') {
      line += buffer[i];
      continue;
    }
    if (line == "*IDN?") answers += "BARE,WINSOCK-SERVER,0,0\n";
    if (line == "*OPC?") answers += "1\n";
    line.clear();
  }
  for (std::size_t sent = 0; sent < answers.size();) {
    const int n = send(peer, answers.data() + sent, static_cast<int>(answers.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kSocketMessage) return DefWindowProcA(window, message, wParam, lParam);
  const auto socket = static_cast<SOCKET>(wParam);
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_ACCEPT: {
      const SOCKET peer = accept(listening, nullptr, nullptr);
      if (peer == INVALID_SOCKET) break;
      const BOOL on = TRUE;
      setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      WSAAsyncSelect(peer, window, kSocketMessage, FD_READ | FD_CLOSE);
      break;
    }
    case FD_READ: Answer(socket); break;
    case FD_CLOSE:
      lines.erase(socket);
      closesocket(socket);
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  WNDCLASSEXA type = {};
  type.cbSize = sizeof type;
  type.lpfnWndProc = WindowProc;
  type.hInstance = GetModuleHandleA(nullptr);
  type.lpszClassName = "BareServer";
  RegisterClassExA(&type);
  HWND window = CreateWindowExA(0, "BareServer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                type.hInstance, nullptr);
  if (argc > 1 && std::string(argv[1]) == "--window") {
    WNDCLASSEXA shown = {};
    shown.cbSize = sizeof shown;
    shown.lpfnWndProc = DefWindowProcA;
    shown.hInstance = type.hInstance;
    shown.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    shown.lpszClassName = "BareServerWindow";
    RegisterClassExA(&shown);
    HWND form = CreateWindowExA(0, "BareServerWindow", "bare server", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 720, 280, nullptr, nullptr,
                                type.hInstance, nullptr);
    if (form == nullptr) return 1;
    ShowWindow(form, SW_SHOWNORMAL);
    UpdateWindow(form);
  }
  listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (window == nullptr || listening == INVALID_SOCKET ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 16) != 0 ||
      getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      WSAAsyncSelect(listening, window, kSocketMessage, FD_ACCEPT) != 0) {
    std::fprintf(stderr, "bare_server_win32: cannot listen (%d)\n", WSAGetLastError());
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
