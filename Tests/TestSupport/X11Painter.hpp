#pragma once

// Drives the quandrel-x11-painter helper (Tests/X11Painter): windows and cursors
// made by another process on the test's X server.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quandrel::testing {

class X11Painter {
public:
    // Starts the helper named by $QUANDREL_X11_PAINTER; fails the test when it cannot.
    X11Painter();
    ~X11Painter(); // ends the helper: its windows and cursors go with it
    X11Painter(const X11Painter&) = delete;
    X11Painter& operator=(const X11Painter&) = delete;

    // A solid window (override-redirect) at root coordinates; colour as 0xRRGGBB.
    std::uint32_t window(int x, int y, int width, int height, std::uint32_t rgb);
    void fill(std::uint32_t window, std::uint32_t rgb);
    void destroy(std::uint32_t window);
    // A cursor of one premultiplied ARGB colour, on the root and every painted window.
    void solidCursor(int width, int height, int hotX, int hotY, std::uint32_t argb);
    // A square cursor of random opaque pixels (a PNG of it barely compresses).
    void noiseCursor(int size, unsigned seed);
    // Pointer motion through XTest, as a mouse gives it, and a warp.
    void move(int x, int y);
    void warp(int x, int y);

    // Sends one command line and returns the answer after "ok"; fails the test on "error".
    std::string command(const std::string& line);
    // The helper's process: the owner (_NET_WM_PID) of its top-level windows.
    pid_t processID() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
};

} // namespace quandrel::testing
