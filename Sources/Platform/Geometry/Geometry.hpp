#pragma once

namespace quandrel::platform {

// Plain geometry in the coordinate space of whoever made the value; nothing is
// normalised (a negative size stays negative).
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

} // namespace quandrel::platform
