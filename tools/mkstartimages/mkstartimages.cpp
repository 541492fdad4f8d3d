// mkstartimages: draws the images of the bundled start screen (background,
// dialog panel, picture, button, check box, slider and text field pieces)
// and writes them as RGBA PNG files into a folder.
//
//   mkstartimages assets/images
//
// Shapes are anti-aliased by sampling each pixel 4 x 4 times; colours are
// laid over each other with straight-alpha "over". The output depends only
// on this file, so the committed images can be made again at any time.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 1 and the alpha is straight: r, g and b are not multiplied by a. The
// defaults make a transparent black pixel, which is what a new Canvas is filled with.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Takes 0xRRGGBB with the alpha apart: 0xFF8000 gives r = 1, g = 128/255 (about 0.5) and b = 0.
Rgba Hex(uint32_t rgb, float alpha = 1.0f) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

// The clamp on t is relied on by callers: a gradient holds its end colour past its range instead
// of running beyond it.
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Pixels are stored row by row from the top. Every Paint blends over what is already there, so the
// order of the calls is the order of the layers.
class Canvas {
public:
    Canvas(int width, int height) : w(width), h(height), px_(size_t(width) * height) {}

    // Lays colour(x, y) over every pixel, weighted by the part of the pixel
    // that inside(x, y) covers.
    void Paint(const std::function<bool(float, float)>& inside, const std::function<Rgba(float, float)>& colour) {
        constexpr int kSamples = 4;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int hits = 0;
                // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes, so
                // none falls on a pixel border.
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        if (inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
                if (hits == 0) continue;
                // The colour is taken once, at the pixel's centre; only the edge of the shape is
                // anti-aliased, not steps within the colour function.
                Rgba src = colour(x + 0.5f, y + 0.5f);
                // Coverage scales the alpha alone, as straight alpha asks: 8 hits of 16 halve it
                // and leave r, g and b as they are.
                src.a *= float(hits) / (kSamples * kSamples);
                Over(px_[size_t(y) * w + x], src);
            }
        }
    }
    void Fill(const std::function<Rgba(float, float)>& colour) {
        Paint([](float, float) { return true; }, colour);
    }

    bool Save(const std::string& path) const {
        std::vector<uint8_t> bytes(px_.size() * 4);
        for (size_t i = 0; i < px_.size(); ++i) {
            const Rgba& p = px_[i];
            bytes[i * 4 + 0] = Byte(p.r);
            bytes[i * 4 + 1] = Byte(p.g);
            bytes[i * 4 + 2] = Byte(p.b);
            bytes[i * 4 + 3] = Byte(p.a);
        }
        // libpng's simplified API wants the struct zeroed and the version set before the write
        // call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(w);
        image.height = static_cast<png_uint_32>(h);
        image.format = PNG_FORMAT_RGBA;
        // The zero row stride means tightly packed rows, top row first, which is how bytes was
        // filled.
        if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
            std::fprintf(stderr, "mkstartimages: cannot write %s: %s\n", path.c_str(), image.message);
            return false;
        }
        return true;
    }

    const int w, h;

private:
    // Clamping comes before the conversion so that no value wraps in the byte; 0.5 becomes 127.5
    // and rounds to 128.
    static uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
    // Half-transparent white over opaque black: a = 0.5 + 1 * 0.5 = 1 and each channel is (1 * 0.5
    // + 0) / 1 = 0.5. Over an empty pixel the result is src itself.
    static void Over(Rgba& dst, const Rgba& src) {
        const float a = src.a + dst.a * (1 - src.a);
        // Two fully transparent layers would make blend divide by zero.
        if (a <= 0) {
            dst = {};
            return;
        }
        auto blend = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
        dst = {blend(src.r, dst.r), blend(src.g, dst.g), blend(src.b, dst.b), a};
    }

    std::vector<Rgba> px_;
};

// Inside a rectangle with rounded corners.
std::function<bool(float, float)> RoundRect(float x0, float y0, float x1, float y1, float radius) {
    // Captures by value, since the returned function outlives the parameters.
    return [=](float x, float y) {
        if (x < x0 || y < y0 || x > x1 || y > y1) return false;
        // (cx, cy) is the nearest point of the rectangle shrunk by radius, so only the corners are
        // cut. With radius 18 at the origin, the point (1, 1) is 17 away on both axes: 578 > 324,
        // outside. std::clamp needs ordered limits, so radius may be at most half the width and
        // half the height.
        const float cx = std::clamp(x, x0 + radius, x1 - radius);
        const float cy = std::clamp(y, y0 + radius, y1 - radius);
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
}

std::function<bool(float, float)> Ring(std::function<bool(float, float)> outer,
                                       std::function<bool(float, float)> inner) {
    return [=](float x, float y) { return outer(x, y) && !inner(x, y); };
}

std::function<Rgba(float, float)> Solid(const Rgba& c) {
    return [=](float, float) { return c; };
}

// The gradient is measured from the canvas's top, not from the top of the shape it fills.
std::function<Rgba(float, float)> Vertical(const Rgba& top, const Rgba& bottom, float height) {
    return [=](float, float y) { return Mix(top, bottom, y / height); };
}

// A framed, rounded box with a vertical gradient: buttons, fields, thumbs.
Canvas Box(int w, int h, float radius, const Rgba& top, const Rgba& bottom, const Rgba& border, float line) {
    Canvas c(w, h);
    const auto outer = RoundRect(0, 0, float(w), float(h), radius);
    c.Paint(outer, Solid(border));
    // Covers all of the border colour but a rim of width line. Reducing the radius by line keeps
    // the rim equally thick round the corners: 12 with a line of 2 gives 10.
    c.Paint(RoundRect(line, line, w - line, h - line, std::max(0.0f, radius - line)), Vertical(top, bottom, float(h)));
    return c;
}

// The full-screen backdrop: shown scaled up, so small and smooth.
Canvas Background() {
    Canvas c(64, 48);
    const Rgba deep = Hex(0x0B1530), dusk = Hex(0x2A1846), glow = Hex(0x3B5C9A);
    c.Fill([&](float x, float y) {
        Rgba base = Mix(deep, dusk, (x / 64.0f + y / 48.0f) * 0.5f);
        // Distance from the glow's centre, scaled so that 1 lies on an ellipse with half axes 32
        // and 24. Farther out Mix clamps, leaving the plain diagonal gradient.
        const float dx = (x - 32.0f) / 32.0f, dy = (y - 22.0f) / 24.0f;
        return Mix(glow, base, std::sqrt(dx * dx + dy * dy));
    });
    return c;
}

Canvas Panel() {
    const int w = 600, h = 480;
    Canvas c(w, h);
    c.Paint(RoundRect(0, 0, w, h, 18), Solid(Hex(0x8FA8E0, 0.9f)));
    // Lies over the frame layer rather than beside it, so the alphas add up: 0.97 + 0.9 * 0.03 =
    // 0.997.
    c.Paint(RoundRect(2, 2, w - 2, h - 2, 16), Vertical(Hex(0x2D3F6B, 0.97f), Hex(0x18213B, 0.97f), float(h)));
    // A softer band behind the title.
    c.Paint(RoundRect(12, 12, w - 12, 84, 10), Solid(Hex(0x4A63A0, 0.35f)));
    return c;
}

// A small landscape: evening sky, sun, two rows of hills and a lake.
Canvas Picture() {
    const int w = 240, h = 180;
    Canvas c(w, h);
    // The sky reaches its lower colour at y = 120 and keeps it below, where the hills cover much
    // of it.
    c.Fill(Vertical(Hex(0x4F6FD0), Hex(0xFFA070), 120.0f));
    const float sunX = 168, sunY = 78, sunR = 26;
    // The glow goes down before the sun's disc; it reaches 26 * 2.2 = 57.2 pixels, fading from
    // alpha 0.35 to 0.
    c.Paint([&](float x, float y) { return std::hypot(x - sunX, y - sunY) < sunR * 2.2f; },
            [&](float x, float y) {
                const float d = std::hypot(x - sunX, y - sunY) / (sunR * 2.2f);
                return Hex(0xFFE7A0, 0.35f * (1 - d));
            });
    c.Paint([&](float x, float y) { return std::hypot(x - sunX, y - sunY) < sunR; }, Solid(Hex(0xFFE38A)));
    // y grows downwards, so "greater than" fills everything below the ridge, which stays between y
    // = 84 and 124. The nearer row must follow to overlap it.
    c.Paint([](float x, float y) { return y > 104 + 14 * std::sin(x / 31.0f + 1.2f) + 6 * std::sin(x / 13.0f); },
            Vertical(Hex(0x5A7F8C), Hex(0x3E6B5A), 180.0f));
    c.Paint([](float x, float y) { return y > 128 + 12 * std::sin(x / 23.0f + 3.0f); },
            Vertical(Hex(0x2F5A44), Hex(0x1F3D2E), 180.0f));
    c.Paint([](float x, float y) { return std::hypot((x - 176) / 46.0f, (y - 158) / 7.0f) < 1.0f; },
            Vertical(Hex(0x9DB8F0, 0.85f), Hex(0x5F7FC8, 0.85f), 180.0f));
    // With radius 0 both shapes are plain rectangles; the ring is a frame 2 pixels wide that
    // leaves the scene untouched.
    c.Paint(Ring(RoundRect(0, 0, w, h, 0), RoundRect(2, 2, w - 2, h - 2, 0)), Solid(Hex(0xE8EEFF)));
    return c;
}

// A check box: frame, and for the "on" states a check mark.
Canvas Check(bool on, bool hover) {
    const int s = 28;
    Canvas c = Box(s, s, 6, Hex(0x1B2644), Hex(0x24335A), hover ? Hex(0xC9D8FF) : Hex(0x8FA8E0), 2);
    if (on) {
        // Two thick strokes: distance from the segments a-b and b-c.
        auto near = [](float x, float y, float ax, float ay, float bx, float by, float r) {
            const float vx = bx - ax, vy = by - ay;
            // Projects the point on the segment; the clamp to its ends gives the stroke round
            // caps. The two ends must differ, or the squared length divides by zero.
            const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
            return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) <= r;
        };
        // Both strokes share the point (12, 20), so their round caps form the joint; each is 4.4
        // pixels thick.
        c.Paint([&](float x, float y) { return near(x, y, 7, 14, 12, 20, 2.2f) || near(x, y, 12, 20, 21, 8, 2.2f); },
                Solid(Hex(0xFFD070)));
    }
    return c;
}

// Rail pieces are drawn along the slider: y runs along the rail, x across.
Canvas RailEnd(bool top) {
    const int w = 10, h = 6;
    Canvas c(w, h);
    // The shape is 12 high but the canvas only 6, so half of it falls outside: one end is rounded
    // and the other is cut straight. The corner arcs end a pixel before the cut, so there the rim
    // is 2 pixels wide on each side, as in RailMiddle.
    const float y0 = top ? 0.0f : -6.0f, y1 = top ? 12.0f : 6.0f;
    c.Paint(RoundRect(0, y0, w, y1, 5), Solid(Hex(0x6F86BD)));
    c.Paint(RoundRect(2, y0 + 2, w - 2, y1 - 2, 3), Solid(Hex(0x0E1428)));
    return c;
}

Canvas RailMiddle() {
    Canvas c(10, 4);
    // The limits fall on pixel borders, so sampling at the centres gives clean edges: 2 rim
    // pixels, 6 dark, 2 rim.
    c.Fill([](float x, float) { return (x < 2 || x > 8) ? Hex(0x6F86BD) : Hex(0x0E1428); });
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkstartimages <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const Rgba border = Hex(0xA9C4FF, 0.8f);
    // All images are drawn before the first is saved. The states of one control share a size, so
    // they can replace each other without a shift.
    struct Output {
        const char* name;
        Canvas canvas;
    } outputs[] = {
        {"background.png", Background()},
        {"panel.png", Panel()},
        {"picture.png", Picture()},
        {"button.png", Box(160, 48, 12, Hex(0x4C78D0), Hex(0x2F56A8), border, 2)},
        {"button_pressed.png", Box(160, 48, 12, Hex(0x24448A), Hex(0x3A62B4), border, 2)},
        {"button_hover.png", Box(160, 48, 12, Hex(0x6490EA), Hex(0x3C66BC), Hex(0xD6E2FF), 2)},
        {"check_off.png", Check(false, false)},
        {"check_on.png", Check(true, false)},
        {"check_off_hover.png", Check(false, true)},
        {"check_on_hover.png", Check(true, true)},
        {"rail_top.png", RailEnd(true)},
        {"rail_mid.png", RailMiddle()},
        {"rail_bottom.png", RailEnd(false)},
        {"thumb.png", Box(18, 28, 5, Hex(0xFFD070), Hex(0xD9A441), Hex(0x6B4E12), 1.5f)},
        {"thumb_hover.png", Box(18, 28, 5, Hex(0xFFE2A0), Hex(0xF0BC58), Hex(0x6B4E12), 1.5f)},
        {"field.png", Box(270, 36, 6, Hex(0xF2F5FF), Hex(0xDCE3F7), Hex(0x8FA8E0), 2)},
    };
    for (const Output& o : outputs) {
        // Stops at the first failure with exit code 1; images saved before it stay in the folder.
        if (!o.canvas.Save(dir + o.name)) return 1;
    }
    return 0;
}
