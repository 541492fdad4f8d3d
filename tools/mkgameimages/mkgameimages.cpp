// mkgameimages: draws the images of the bundled game's loading and title
// screens (backgrounds, the loading spinner's and the title flag's frame
// strips, the logo, the play button's four states and the sample build's
// corner ribbon) and of its cross-sell dialog (the panel, the link and close
// buttons' three states and two logos), the pictures of its two levels, the
// room (its wall with the key's slot, and the key; the key's sparkle, the
// dust's mote and the slot's beacon; the curtain and door knocker; lamps,
// lever, birds, nest and door; the grass tuft and the firefly) and the ending (its night backdrop, its sky's
// pages, the quit and web buttons), the options and close popups (plates and
// buttons), the inventory key's two pictures, the profiles screen's plates
// and sliders, the intro's backdrop and button, and writes them as RGBA PNG
// files into the assets folder's "loading", "title", "xsell", "levels",
// "room", "ending", "options" and "confirm" folders (the sparkle into
// "particlesystems", the key's pictures into "inventory", the sky into
// "backgrounds").
//
//   mkgameimages assets
//
// Shapes are anti-aliased by sampling each pixel 4 x 4 times and laid over
// each other with straight-alpha "over". The output depends only on this file.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/mathtypes.h"

namespace {

using CV50::kPi;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba Hex(uint32_t rgb, float alpha = 1.0f) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

using Shape = std::function<bool(float, float)>;
using Paint = std::function<Rgba(float, float)>;

class Canvas {
public:
    Canvas(int width, int height) : w(width), h(height), px_(size_t(width) * height) {}

    void Draw(const Shape& inside, const Paint& color) {
        constexpr int kSamples = 4;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        if (inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
                if (hits == 0) continue;
                Rgba src = color(x + 0.5f, y + 0.5f);
                src.a *= float(hits) / (kSamples * kSamples);
                Over(px_[size_t(y) * w + x], src);
            }
        }
    }
    void Fill(const Paint& color) {
        Draw([](float, float) { return true; }, color);
    }
    bool Save(const std::string& path) const {
        std::vector<uint8_t> bytes(px_.size() * 4);
        for (size_t i = 0; i < px_.size(); ++i) {
            bytes[i * 4 + 0] = Byte(px_[i].r);
            bytes[i * 4 + 1] = Byte(px_[i].g);
            bytes[i * 4 + 2] = Byte(px_[i].b);
            bytes[i * 4 + 3] = Byte(px_[i].a);
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(w);
        image.height = static_cast<png_uint_32>(h);
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
            std::fprintf(stderr, "mkgameimages: cannot write %s: %s\n", path.c_str(), image.message);
            return false;
        }
        return true;
    }

    const Rgba& At(int x, int y) const { return px_[size_t(y) * w + x]; }

    const int w, h;

private:
    static uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
    static void Over(Rgba& dst, const Rgba& src) {
        const float a = src.a + dst.a * (1 - src.a);
        if (a <= 0) {
            dst = {};
            return;
        }
        auto blend = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
        dst = {blend(src.r, dst.r), blend(src.g, dst.g), blend(src.b, dst.b), a};
    }

    std::vector<Rgba> px_;
};

// Writes straight RGBA pixels as a PNG file.
bool SaveRgba(const std::string& path, const std::vector<Rgba>& pixels, int width, int height) {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[i * 4 + 0] = byte(pixels[i].r);
        bytes[i * 4 + 1] = byte(pixels[i].g);
        bytes[i * 4 + 2] = byte(pixels[i].b);
        bytes[i * 4 + 3] = byte(pixels[i].a);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "mkgameimages: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

Shape RoundRect(float x0, float y0, float x1, float y1, float radius) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const float cx = std::clamp(x, x0 + radius, x1 - radius);
        const float cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// A shape drawn in a square of `from` units, shrunk onto one of `to`.
Shape Shrunk(Shape shape, float from, float to) {
    const float k = from / to;
    return [=](float x, float y) { return shape(x * k, y * k); };
}

Shape Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A five-pointed star, point up: the radius swings between r and r * 0.45 with the angle.
Shape Star(float cx, float cy, float r) {
    return [=](float x, float y) {
        const float a = std::atan2(x - cx, cy - y);
        const float k = std::fabs(std::fmod(a + 2.0f * kPi, 2.0f * kPi / 5.0f) / (2.0f * kPi / 5.0f) - 0.5f) * 2.0f;
        const float edge = r * (0.45f + 0.55f * k);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= edge * edge;
    };
}

Paint Solid(const Rgba& c) {
    return [c](float, float) { return c; };
}

Paint Vertical(const Rgba& top, const Rgba& bottom, float height) {
    return [=](float, float y) { return Mix(top, bottom, y / height); };
}

// A screen backdrop: a sky gradient with two rows of hills.
void DrawBackdrop(Canvas& c, uint32_t skyTop, uint32_t skyBottom, uint32_t far, uint32_t near) {
    c.Fill(Vertical(Hex(skyTop), Hex(skyBottom), 600.0f));
    c.Draw([](float x, float y) { return y > 430.0f + 40.0f * std::sin(x * 0.011f); }, Solid(Hex(far)));
    c.Draw([](float x, float y) { return y > 500.0f + 30.0f * std::sin(x * 0.017f + 1.3f); }, Solid(Hex(near)));
}

bool Backdrop(const std::string& path, uint32_t skyTop, uint32_t skyBottom, uint32_t far, uint32_t near) {
    Canvas c(800, 600);
    DrawBackdrop(c, skyTop, skyBottom, far, near);
    return c.Save(path);
}

// The title's backdrop: a daytime sky, and a dark plate in the logo's colours
// under the game's name (title.orl's title_text box): the pale gold letters
// would hardly show on the pale sky itself.
bool TitleBackdrop(const std::string& path) {
    Canvas c(800, 600);
    DrawBackdrop(c, 0x6FA8DC, 0xF4D8A8, 0x6E9A5A, 0x4E7A40);
    c.Draw(RoundRect(176.0f, 234.0f, 624.0f, 294.0f, 22.0f), Solid(Hex(0x2A1E44)));
    c.Draw(RoundRect(180.0f, 238.0f, 620.0f, 290.0f, 19.0f),
           [](float, float y) { return Mix(Hex(0x4A3A7C), Hex(0x33285A), (y - 238.0f) / 52.0f); });
    return c.Save(path);
}

// Eight 64 x 64 frames side by side: twelve dots round a circle, the bright one moving on.
bool Spinner(const std::string& path) {
    constexpr int kFrames = 8;
    Canvas c(64 * kFrames, 64);
    for (int f = 0; f < kFrames; ++f) {
        for (int d = 0; d < 8; ++d) {
            const float angle = 2.0f * kPi * float(d) / 8.0f;
            const float cx = 64.0f * f + 32.0f + 22.0f * std::sin(angle);
            const float cy = 32.0f - 22.0f * std::cos(angle);
            const int age = (f - d + kFrames) % kFrames;
            c.Draw(Circle(cx, cy, 6.0f), Solid(Hex(0xF2E6C8, 1.0f - 0.11f * float(age))));
        }
    }
    return c.Save(path);
}

// Six 96 x 64 frames: a flag on its pole, waving.
bool WavingFlag(const std::string& path) {
    constexpr int kFrames = 6;
    Canvas c(96 * kFrames, 64);
    for (int f = 0; f < kFrames; ++f) {
        const float x0 = 96.0f * f;
        c.Draw(RoundRect(x0 + 8.0f, 4.0f, x0 + 12.0f, 63.0f, 1.5f), Solid(Hex(0x5B4636)));
        const float phase = 2.0f * kPi * float(f) / kFrames;
        c.Draw(
            [=](float x, float y) {
                const float u = x - x0 - 12.0f;
                if (u < 0.0f || u > 76.0f) return false;
                const float wave = 5.0f * std::sin(u * 0.09f - phase) * (u / 76.0f);
                return y > 6.0f + wave && y < 40.0f + wave;
            },
            [=](float x, float y) {
                const float u = x - x0 - 12.0f;
                const float shade = 0.8f + 0.2f * std::cos(u * 0.09f - phase);
                const Rgba base =
                    y < 23.0f + 5.0f * std::sin(u * 0.09f - phase) * (u / 76.0f) ? Hex(0xC8402E) : Hex(0xF0C040);
                return Rgba{base.r * shade, base.g * shade, base.b * shade, 1.0f};
            });
    }
    return c.Save(path);
}

// The game's name on a rounded plate; the corners stay transparent.
bool Logo(const std::string& path) {
    Canvas c(400, 120);
    c.Draw(RoundRect(0.0f, 0.0f, 400.0f, 120.0f, 40.0f), Vertical(Hex(0x3A2A5C), Hex(0x1E1533), 120.0f));
    c.Draw(RoundRect(8.0f, 8.0f, 392.0f, 112.0f, 33.0f), Vertical(Hex(0x6A4FA0), Hex(0x3A2A5C), 120.0f));
    // Five gold gems for the letters of a name.
    for (int i = 0; i < 5; ++i)
        c.Draw(
            [=](float x, float y) {
                const float cx = 80.0f + 60.0f * i;
                return std::fabs(x - cx) / 22.0f + std::fabs(y - 60.0f) / 32.0f <= 1.0f;
            },
            Vertical(Hex(0xFFE9A0), Hex(0xD09020), 120.0f));
    return c.Save(path);
}

bool Button(const std::string& path, uint32_t top, uint32_t bottom, uint32_t mark, float press) {
    Canvas c(200, 64);
    c.Draw(RoundRect(0.0f, press, 200.0f, 64.0f, 18.0f), Solid(Hex(0x000000, 0.35f)));
    c.Draw(RoundRect(2.0f, 2.0f + press, 198.0f, 60.0f + press * 0.5f, 16.0f), Vertical(Hex(top), Hex(bottom), 64.0f));
    // A "play" triangle on the left, clear of the word "Play" the title lays over the middle.
    c.Draw(
        [=](float x, float y) {
            const float cy = 32.0f + press * 0.5f;
            return x > 24.0f && x < 56.0f && std::fabs(y - cy) < (56.0f - x) * 0.5f;
        },
        Solid(Hex(mark)));
    return c.Save(path);
}

// A corner ribbon for the title's top right corner, with "SAMPLE" along it in
// 5 x 7 cell letters: the band runs from the top edge down to the right edge.
bool Ribbon(const std::string& path) {
    static const char* const kLetters[6][7] = {
        {"01111", "10000", "10000", "01110", "00001", "00001", "11110"},  // S
        {"01110", "10001", "10001", "11111", "10001", "10001", "10001"},  // A
        {"10001", "11011", "10101", "10101", "10001", "10001", "10001"},  // M
        {"11110", "10001", "10001", "11110", "10000", "10000", "10000"},  // P
        {"10000", "10000", "10000", "10000", "10000", "10000", "11111"},  // L
        {"11111", "10000", "10000", "11110", "10000", "10000", "11111"},  // E
    };
    constexpr float kRoot2 = 1.41421356f;
    constexpr float kCell = 3.0f;
    // Along the band (u, down and right) and across it (v, up and right).
    auto along = [=](float x, float y) { return (x + y) / kRoot2; };
    auto across = [=](float x, float y) { return (x - y) / kRoot2; };
    const float middle = 65.0f / kRoot2;
    const float textStart = 113.0f - 6 * 6 * kCell / 2.0f;
    Canvas c(160, 160);
    c.Draw([=](float x, float y) { return std::fabs(across(x, y) - middle) <= 18.0f; }, Solid(Hex(0x000000, 0.3f)));
    c.Draw([=](float x, float y) { return std::fabs(across(x, y) - middle) <= 16.0f; }, Solid(Hex(0xB02A2A)));
    c.Draw([=](float x, float y) { return std::fabs(std::fabs(across(x, y) - middle) - 13.5f) <= 0.6f; },
           Solid(Hex(0xF4D8A8)));
    c.Draw(
        [=](float x, float y) {
            const float u = along(x, y) - textStart;
            const float row = (middle + 3.5f * kCell - across(x, y)) / kCell;
            if (u < 0.0f || row < 0.0f || row >= 7.0f) return false;
            const int column = int(u / kCell);
            const int letter = column / 6;
            return letter < 6 && column % 6 < 5 && kLetters[letter][int(row)][column % 6] == '1';
        },
        Solid(Hex(0xFFFFFF)));
    return c.Save(path);
}

// The cross-sell dialog's plate: a dark frame round a lighter field, with
// a band behind the title and one behind the logos.
bool XSellPanel(const std::string& path) {
    Canvas c(640, 600);
    c.Draw(RoundRect(0.0f, 0.0f, 640.0f, 600.0f, 28.0f), Vertical(Hex(0x2C2244), Hex(0x181228), 600.0f));
    c.Draw(RoundRect(10.0f, 10.0f, 630.0f, 590.0f, 20.0f), Vertical(Hex(0x4A3A74), Hex(0x2E2450), 600.0f));
    c.Draw(RoundRect(20.0f, 14.0f, 620.0f, 58.0f, 12.0f), Solid(Hex(0x1E1533, 0.55f)));
    c.Draw(RoundRect(20.0f, 470.0f, 620.0f, 530.0f, 12.0f), Solid(Hex(0x1E1533, 0.45f)));
    return c.Save(path);
}

// A small "more" button: a rounded pill with an arrow.
bool XSellLink(const std::string& path, uint32_t top, uint32_t bottom, float press) {
    Canvas c(112, 36);
    c.Draw(RoundRect(0.0f, press, 112.0f, 36.0f, 12.0f), Solid(Hex(0x000000, 0.35f)));
    c.Draw(RoundRect(2.0f, 2.0f + press, 110.0f, 33.0f + press * 0.5f, 10.0f), Vertical(Hex(top), Hex(bottom), 36.0f));
    c.Draw(
        [=](float x, float y) {
            const float cy = 18.0f + press * 0.5f;
            return x > 48.0f && x < 66.0f && std::fabs(y - cy) < (66.0f - x) * 0.55f;
        },
        Solid(Hex(0xFFFFFF)));
    return c.Save(path);
}

// A logo: a round badge with a ring of dots, on a plate of its own colour.
bool XSellLogo(const std::string& path, uint32_t plate, uint32_t badge, int dots) {
    Canvas c(120, 56);
    c.Draw(RoundRect(0.0f, 0.0f, 120.0f, 56.0f, 16.0f), Vertical(Hex(plate), Hex(plate, 0.8f), 56.0f));
    c.Draw(Circle(60.0f, 28.0f, 20.0f), Solid(Hex(badge)));
    for (int d = 0; d < dots; ++d) {
        const float angle = 2.0f * kPi * float(d) / float(dots);
        c.Draw(Circle(60.0f + 13.0f * std::sin(angle), 28.0f - 13.0f * std::cos(angle), 3.0f), Solid(Hex(plate)));
    }
    return c.Save(path);
}

// The close button: a wider blue pill; its label is drawn by the dialog.
bool XSellClose(const std::string& path, uint32_t top, uint32_t bottom, float press) {
    Canvas c(160, 48);
    c.Draw(RoundRect(0.0f, press, 160.0f, 48.0f, 14.0f), Solid(Hex(0x000000, 0.35f)));
    c.Draw(RoundRect(2.0f, 2.0f + press, 158.0f, 45.0f + press * 0.5f, 12.0f), Vertical(Hex(top), Hex(bottom), 48.0f));
    return c.Save(path);
}

// The dialog's backdrop, the whole 1024 x 768 screen round the panel: a
// twilight sky over rows of hills.
bool XSellBack(const std::string& path) {
    Canvas c(1024, 768);
    c.Fill(Vertical(Hex(0x1E3A5A), Hex(0x5A4A7A), 768.0f));
    c.Draw([](float x, float y) { return y > 560.0f + 50.0f * std::sin(x * 0.009f); }, Solid(Hex(0x2A3A4E)));
    c.Draw([](float x, float y) { return y > 650.0f + 36.0f * std::sin(x * 0.013f + 1.3f); }, Solid(Hex(0x1A2636)));
    return c.Save(path);
}

bool XSellImages(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return XSellBack(folder + "back.png") && XSellPanel(folder + "panel.png") &&
           XSellLink(folder + "link.png", 0xE0A040, 0xB06A18, 0.0f) &&
           XSellLink(folder + "link_over.png", 0xF4C060, 0xC88020, 0.0f) &&
           XSellLink(folder + "link_down.png", 0xB06A18, 0xE0A040, 2.0f) &&
           XSellClose(folder + "close.png", 0x5A86D8, 0x2E52A0, 0.0f) &&
           XSellClose(folder + "close_over.png", 0x78A0EC, 0x3E66B8, 0.0f) &&
           XSellClose(folder + "close_down.png", 0x2E52A0, 0x5A86D8, 2.0f) &&
           XSellLogo(folder + "sitelogo.png", 0x2F7A3E, 0xF2E6C8, 6) &&
           XSellLogo(folder + "halvanelogo.png", 0x3A5C9A, 0xFFE9A0, 9);
}

// A level's picture: a framed landscape card with one star per level number.
bool LevelPicture(const std::string& path, uint32_t sky, uint32_t ground, int stars) {
    Canvas c(160, 120);
    c.Draw(RoundRect(0.0f, 0.0f, 160.0f, 120.0f, 14.0f), Solid(Hex(0x2A2238)));
    c.Draw(RoundRect(6.0f, 6.0f, 154.0f, 114.0f, 10.0f), Vertical(Hex(sky), Hex(0xF4E8C8), 120.0f));
    c.Draw(
        [](float x, float y) { return y > 80.0f + 8.0f * std::sin(x / 18.0f) && y < 114.0f && x > 6.0f && x < 154.0f; },
        Vertical(Hex(ground), Hex(0x2E4A26), 120.0f));
    for (int i = 0; i < stars; ++i)
        c.Draw(
            [=](float x, float y) {
                const float cx = 80.0f + (i - (stars - 1) * 0.5f) * 34.0f;
                return std::fabs(x - cx) / 14.0f + std::fabs(y - 40.0f) / 16.0f <= 1.0f;
            },
            Vertical(Hex(0xFFE9A0), Hex(0xD09020), 120.0f));
    return c.Save(path);
}

// The room: a panelled wall over a wooden floor, with the brass plate and
// dark keyhole of the key's slot centred at (600, 300).
bool RoomBackdrop(const std::string& path) {
    Canvas c(800, 600);
    c.Fill(Vertical(Hex(0x7A5C48), Hex(0x5A4034), 440.0f));
    for (int i = 0; i < 4; ++i) {
        const float x0 = 40.0f + 190.0f * i;
        c.Draw(RoundRect(x0, 60.0f, x0 + 150.0f, 400.0f, 6.0f), Solid(Hex(0x6A4E3E)));
    }
    c.Draw([](float, float y) { return y > 440.0f; }, Vertical(Hex(0x8A6034), Hex(0x5A3A1C), 600.0f));
    c.Draw([](float x, float y) { return y > 440.0f && std::fmod(x, 100.0f) < 3.0f; }, Solid(Hex(0x4A2E14)));
    c.Draw(RoundRect(550.0f, 250.0f, 650.0f, 350.0f, 12.0f), Vertical(Hex(0xC8A860), Hex(0x8A6A30), 350.0f));
    c.Draw(RoundRect(556.0f, 256.0f, 644.0f, 344.0f, 9.0f), Solid(Hex(0x2A2420)));
    c.Draw(Circle(600.0f, 288.0f, 10.0f), Solid(Hex(0x080604)));
    c.Draw([](float x,
              float y) { return y > 288.0f && y < 318.0f && std::fabs(x - 600.0f) < 4.0f + (y - 288.0f) * 0.15f; },
           Solid(Hex(0x080604)));
    return c.Save(path);
}

// The key, 120 x 60: a ring on the left, its shaft to the right edge with two teeth.
bool Key(const std::string& path) {
    Canvas c(120, 60);
    const Rgba gold = Hex(0xE8B830);
    c.Draw(
        [](float x, float y) {
            const float d = (x - 28.0f) * (x - 28.0f) + (y - 30.0f) * (y - 30.0f);
            return d <= 26.0f * 26.0f && d >= 11.0f * 11.0f;
        },
        Solid(gold));
    c.Draw([](float x, float y) { return x > 50.0f && x <= 120.0f && y > 23.0f && y < 37.0f; }, Solid(gold));
    c.Draw([](float x,
              float y) { return y >= 37.0f && y < 50.0f && ((x > 92.0f && x < 100.0f) || (x > 106.0f && x < 114.0f)); },
           Solid(gold));
    return c.Save(path);
}

// The quit button, 200 x 64: a red plate with a light cross on the left, clear
// of the word "Quit" the ending lays over the middle.
bool QuitButton(const std::string& path) {
    Canvas c(200, 64);
    c.Draw(RoundRect(0.0f, 0.0f, 200.0f, 64.0f, 18.0f), Solid(Hex(0x000000, 0.35f)));
    c.Draw(RoundRect(2.0f, 2.0f, 198.0f, 60.0f, 16.0f), Vertical(Hex(0xD85A4A), Hex(0x9A2E22), 64.0f));
    c.Draw(
        [](float x, float y) {
            const float u = x - 40.0f, v = y - 31.0f;
            return std::fabs(u) < 16.0f && std::fabs(v) < 16.0f && (std::fabs(u - v) < 4.0f || std::fabs(u + v) < 4.0f);
        },
        Solid(Hex(0xFFF2E0)));
    return c.Save(path);
}

// The room's particles: the key's sparkle (a cyan four-pointed star, 12 x 12,
// apart from the room's browns and golds), the dust's mote (a white dot the
// emitter tints, 8 x 8) and the beacon by the slot that lights once the slot
// has taken enough dust (a violet lamp, 40 x 40).
bool Spark(const std::string& path) {
    Canvas c(12, 12);
    c.Draw(
        [](float x, float y) {
            const float u = std::fabs(x - 6.0f), v = std::fabs(y - 6.0f);
            return u * v < 2.2f && u + v < 6.5f;
        },
        Solid(Hex(0x40E8FF)));
    c.Draw(Circle(6.0f, 6.0f, 2.0f), Solid(Hex(0xC8FAFF)));
    return c.Save(path);
}

bool Mote(const std::string& path) {
    Canvas c(8, 8);
    c.Draw(Circle(4.0f, 4.0f, 3.6f), Solid(Hex(0xFFFFFF)));
    return c.Save(path);
}

bool Beacon(const std::string& path) {
    Canvas c(40, 40);
    c.Draw(Circle(20.0f, 20.0f, 19.5f), Solid(Hex(0x3A2A5C)));
    c.Draw(Circle(20.0f, 20.0f, 15.0f), Solid(Hex(0x9A70FF)));
    c.Draw(Circle(17.0f, 17.0f, 5.0f), Solid(Hex(0xE0D4FF)));
    return c.Save(path);
}

bool RoomParticleImages(const std::string& assets) {
    std::filesystem::create_directories(assets + "/particlesystems");
    return Spark(assets + "/particlesystems/spark.png") && Mote(assets + "/room/mote.png") &&
           Beacon(assets + "/room/beacon.png");
}

// ---- gestures and inventory pictures ------------------------------------------------------------

// The room's curtain, 120 x 160: red velvet in vertical folds hanging from a brass rod.
bool Curtain(const std::string& path) {
    Canvas c(120, 160);
    c.Draw([](float x, float y) { return y > 8.0f && x > 2.0f && x < 118.0f; },
           [](float x, float y) {
               const float fold = 0.5f + 0.5f * std::cos(x / 120.0f * 2.0f * kPi * 5.0f);
               return Mix(Mix(Hex(0x6A1020), Hex(0xC02838), fold), Hex(0x501018), y / 320.0f);
           });
    c.Draw(RoundRect(0.0f, 0.0f, 120.0f, 10.0f, 5.0f), Vertical(Hex(0xE8C870), Hex(0x8A6A30), 10.0f));
    return c.Save(path);
}

// The room's door knocker, 60 x 80: a brass plate with a ring hanging from it.
bool Knocker(const std::string& path) {
    Canvas c(60, 80);
    c.Draw(RoundRect(14.0f, 0.0f, 46.0f, 34.0f, 8.0f), Vertical(Hex(0xD8B860), Hex(0x8A6A30), 34.0f));
    c.Draw(Circle(30.0f, 16.0f, 5.0f), Solid(Hex(0x4A3614)));
    c.Draw(
        [](float x, float y) {
            const float d = (x - 30.0f) * (x - 30.0f) + (y - 50.0f) * (y - 50.0f);
            return d <= 28.0f * 28.0f && d >= 20.0f * 20.0f;
        },
        Vertical(Hex(0xF0D070), Hex(0x9A7A30), 80.0f));
    return c.Save(path);
}

// The inventory pictures are 56 x 56, drawn on a 64 x 64 grid: with a margin
// of 5 all round, four fill the room's HUD panel.
constexpr int kIconSize = 56;
constexpr float kIconGrid = 64.0f;

// The key's inventory pictures: a small gold key on a plate, or all grey when disabled.
bool KeyIcon(const std::string& path, uint32_t plate, uint32_t key) {
    Canvas c(kIconSize, kIconSize);
    auto draw = [&](Shape shape, uint32_t color) { c.Draw(Shrunk(shape, kIconGrid, kIconSize), Solid(Hex(color))); };
    draw(RoundRect(0.0f, 0.0f, 64.0f, 64.0f, 12.0f), plate);
    draw(
        [](float x, float y) {
            const float d = (x - 20.0f) * (x - 20.0f) + (y - 32.0f) * (y - 32.0f);
            return d <= 12.0f * 12.0f && d >= 5.0f * 5.0f;
        },
        key);
    draw([](float x, float y) { return x > 30.0f && x < 56.0f && y > 29.0f && y < 35.0f; }, key);
    draw([](float x, float y) { return y >= 35.0f && y < 42.0f && x > 46.0f && x < 52.0f; }, key);
    return c.Save(path);
}

// The room's lamps, lever, birds, nest and door. A lamp, 48 x 64: a shade
// over a warm glowing bulb, or unlit, a cold grey bulb without the glow (the lit
// lamp covers it whole: the room lays the lit one over it).
bool Lamp(const std::string& path, bool lit) {
    Canvas c(48, 64);
    c.Draw(RoundRect(21.0f, 0.0f, 27.0f, 20.0f, 2.0f), Solid(Hex(0x3A2A20)));
    if (lit) c.Draw(Circle(24.0f, 40.0f, 22.0f), Solid(Hex(0xFFF0A0, 0.35f)));
    c.Draw(Circle(24.0f, 40.0f, 15.0f), Solid(Hex(lit ? 0xFFF4B0 : 0xB4B8C0)));
    c.Draw([](float x, float y) { return y > 16.0f && y < 30.0f && std::fabs(x - 24.0f) < 6.0f + (y - 16.0f) * 0.9f; },
           Solid(Hex(0x2E5A4A)));
    return c.Save(path);
}

// The lever, 40 x 80: a grey base plate with a red-knobbed handle.
bool Lever(const std::string& path) {
    Canvas c(40, 80);
    c.Draw(RoundRect(4.0f, 50.0f, 36.0f, 80.0f, 6.0f), Solid(Hex(0x5A5A64)));
    c.Draw([](float x, float y) { return y > 10.0f && y < 64.0f && std::fabs(x - 20.0f - (64.0f - y) * 0.12f) < 3.5f; },
           Solid(Hex(0xB0B0B8)));
    c.Draw(Circle(26.0f, 12.0f, 10.0f), Solid(Hex(0xC83A2E)));
    return c.Save(path);
}

// A bird, 56 x 40, of one colour: a round body, a head, a beak and a tail.
bool Bird(const std::string& path, uint32_t color) {
    Canvas c(56, 40);
    c.Draw([](float x, float y) { return x < 14.0f && std::fabs(y - 22.0f) < (14.0f - x) * 0.5f; }, Solid(Hex(color)));
    c.Draw([](float x,
              float y) { return (x - 26.0f) * (x - 26.0f) / 324.0f + (y - 24.0f) * (y - 24.0f) / 144.0f <= 1.0f; },
           Solid(Hex(color)));
    c.Draw(Circle(41.0f, 13.0f, 9.0f), Solid(Hex(color)));
    c.Draw([](float x, float y) { return x > 49.0f && x < 56.0f && std::fabs(y - 13.0f) < (56.0f - x) * 0.4f; },
           Solid(Hex(0xF0A020)));
    c.Draw(Circle(43.0f, 11.0f, 1.8f), Solid(Hex(0x101010)));
    return c.Save(path);
}

// The nest, 120 x 48: a woven bowl of straw.
bool Nest(const std::string& path) {
    Canvas c(120, 48);
    c.Draw(
        [](float x, float y) {
            return (x - 60.0f) * (x - 60.0f) / 3600.0f + (y - 14.0f) * (y - 14.0f) / 1156.0f <= 1.0f && y > 12.0f;
        },
        [](float x, float y) {
            const float weave = 0.85f + 0.15f * std::sin(x * 0.7f + y * 0.9f);
            const Rgba base = Hex(0xA8783A);
            return Rgba{base.r * weave, base.g * weave, base.b * weave, 1.0f};
        });
    c.Draw([](float x,
              float y) { return (x - 60.0f) * (x - 60.0f) / 2304.0f + (y - 16.0f) * (y - 16.0f) / 64.0f <= 1.0f; },
           Solid(Hex(0x4A3018)));
    return c.Save(path);
}

// The door's two pages side by side, 120 x 220 each: "closed" (a wooden
// door with a brass knob) and "open" (the dark doorway with the door swung
// to one side).
bool Door(const std::string& path) {
    Canvas c(240, 220);
    for (int page = 0; page < 2; ++page) {
        const float x0 = 120.0f * page;
        c.Draw(RoundRect(x0, 0.0f, x0 + 120.0f, 220.0f, 4.0f), Solid(Hex(0x3A2414)));
        if (page == 0) {
            c.Draw(RoundRect(x0 + 8.0f, 8.0f, x0 + 112.0f, 220.0f, 3.0f),
                   Vertical(Hex(0x9A6A3A), Hex(0x7A4E26), 220.0f));
            c.Draw(Circle(x0 + 92.0f, 120.0f, 6.0f), Solid(Hex(0xE8C050)));
        } else {
            c.Draw(RoundRect(x0 + 8.0f, 8.0f, x0 + 112.0f, 220.0f, 3.0f), Solid(Hex(0x0C0A10)));
            c.Draw(
                [=](float x, float y) { return x > x0 + 8.0f && x < x0 + 30.0f && y > 4.0f + (x - x0 - 8.0f) * 0.3f; },
                Solid(Hex(0x7A4E26)));
        }
    }
    return c.Save(path);
}

bool RoomExtras(const std::string& room) {
    return Lamp(room + "lamp.png", true) && Lamp(room + "lamp_off.png", false) && Lever(room + "lever.png") &&
           Bird(room + "bird_1.png", 0xD83A3A) && Bird(room + "bird_2.png", 0x3A6ED8) &&
           Bird(room + "bird_3.png", 0x3AB04A) && Nest(room + "nest.png") && Door(room + "door.png");
}

// The room's filtered props. The grass tuft's seven pages side by side, 40 x
// 48 each: blades bent from far left (page 0) through upright (page 3) to far
// right (page 6), the page the wind across the floor picks. The firefly, 16 x
// 16: an amber spark in a faint halo, none of the particles' colours.
bool Grass(const std::string& path) {
    constexpr int kPages = 7;
    Canvas c(40 * kPages, 48);
    struct Blade {
        float base, height;
        uint32_t color;
    };
    const Blade blades[] = {
        {11.0f, 40.0f, 0x3E8A2E}, {17.0f, 46.0f, 0x4A9636}, {23.0f, 42.0f, 0x367A28}, {29.0f, 38.0f, 0x52A03C}};
    for (int page = 0; page < kPages; ++page) {
        const float x0 = 40.0f * page;
        const float bend = float(page - kPages / 2) / float(kPages / 2) * 10.0f;
        for (const Blade& b : blades) {
            c.Draw(
                [=](float x, float y) {
                    const float t = (48.0f - y) / b.height;
                    if (t < 0.0f || t > 1.0f) return false;
                    const float centre = x0 + b.base + bend * t * t;
                    return std::fabs(x - centre) < 2.6f * (1.0f - t) + 0.4f;
                },
                Vertical(Hex(b.color), Hex(0x24501A), 96.0f));
        }
    }
    return c.Save(path);
}

bool Firefly(const std::string& path) {
    Canvas c(16, 16);
    c.Draw(Circle(8.0f, 8.0f, 7.5f), Solid(Hex(0xFFC840, 0.35f)));
    c.Draw(Circle(8.0f, 8.0f, 3.5f), Solid(Hex(0xFFF0A0)));
    return c.Save(path);
}

bool RoomFilterImages(const std::string& room) { return Grass(room + "grass.png") && Firefly(room + "firefly.png"); }

// The ending's animated background "ending_sky": four 800 x 600 pages from
// dusk to the night of the ending's backdrop, two to a 1024 x 1024 image.
// The background draws a page's upper 500 rows from x 0 to 800, rows T to
// T + 500 (T is 0 for even pages, 512 for odd ones; column 800 and row 500
// are the page's last column and row 500 again, so that the part reaches
// half a unit past the frame's edges as a static background does), and its lower 100 rows
// from two strips turned a quarter: x 802 to 901 for the left half and 904
// to 1003 for the right, rows T + 1 to T + 400, a strip's row v being the
// page's column v of that half, its column u the page's row 599 - u. Every
// part is framed by a texel of what lies beyond it in the page, so that
// filtering at a part's edge blends the page's own colours.
bool EndingSky(const std::string& folder) {
    const uint32_t skyTop[4] = {0xE07840, 0x8A4A6A, 0x3A2A5C, 0x0B1030};
    const uint32_t skyBottom[4] = {0xF4C878, 0xC07A6A, 0x6A4A7A, 0x3A2A5C};
    const uint32_t far[4] = {0x6A4A3A, 0x4A3448, 0x2A2444, 0x1A1838};
    const uint32_t near[4] = {0x4A3428, 0x342438, 0x1C1830, 0x100E24};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int image = 0; image < 2; ++image) {
        std::vector<Rgba> packed(size_t(1024) * 1024);
        for (int half = 0; half < 2; ++half) {
            const int page = image * 2 + half;
            Canvas c(800, 600);
            c.Fill(Vertical(Hex(skyTop[page]), Hex(skyBottom[page]), 600.0f));
            const Rgba farColor = Hex(far[page]), nearColor = Hex(near[page]);
            c.Draw([](float x, float y) { return y > 430.0f + 40.0f * std::sin(x * 0.011f); }, Solid(farColor));
            c.Draw([](float x, float y) { return y > 500.0f + 30.0f * std::sin(x * 0.017f + 1.3f); }, Solid(nearColor));
            const int top = half * 512;
            auto at = [&c](int x, int y) { return c.At(std::clamp(x, 0, 799), std::clamp(y, 0, 599)); };
            // The upper part with a border of its neighbours in the page (row 500 below, column 799
            // again at the right): the device's filtering blends a part's edge texels with the texels
            // beyond them, which would otherwise be empty and draw a dark line along the seams.
            for (int y = 0; y <= 500; ++y)
                for (int x = 0; x <= 800; ++x) packed[size_t(top + y) * 1024 + x] = at(x, y);
            // The strips with the same border, rows T and T + 401 and the columns either side.
            for (int strip = 0; strip < 2; ++strip)
                for (int v = -1; v <= 400; ++v)
                    for (int u = -1; u <= 100; ++u)
                        packed[size_t(top + 1 + v) * 1024 + 802 + strip * 102 + u] = at(strip * 400 + v, 599 - u);
        }
        if (!SaveRgba(folder + "ending_sky" + std::to_string(image) + ".png", packed, 1024, 1024)) return false;
    }
    return true;
}

// The popups' buttons (options, the close question) and the ending's web
// button: rounded plates with a dark rim; their labels are string sprites
// laid over them.
bool Plate(const std::string& path, int width, int height, uint32_t top, uint32_t bottom, float radius) {
    Canvas c(width, height);
    const float w = float(width), h = float(height);
    c.Draw(RoundRect(0.0f, 0.0f, w, h, radius), Solid(Hex(0x000000, 0.45f)));
    c.Draw(RoundRect(3.0f, 3.0f, w - 3.0f, h - 3.0f, radius - 2.0f), Vertical(Hex(top), Hex(bottom), h));
    return c.Save(path);
}

// A popup's backdrop, 800 x 600 as the screens: the screen under it covered
// by surround (dimmed when it is see-through), and its plate in the middle.
// The plate's rim is opaque: a see-through rim would let what the screen has
// under it (the title's logo) show through as dark marks along the plate's edge.
bool PopupBackdrop(const std::string& path, float plateWidth, float plateHeight, uint32_t top, uint32_t bottom,
                   const Rgba& surround = Hex(0x000000, 0.4f)) {
    Canvas c(800, 600);
    c.Fill(Solid(surround));
    const float x0 = 400.0f - plateWidth / 2, y0 = 300.0f - plateHeight / 2;
    const float x1 = x0 + plateWidth, y1 = y0 + plateHeight;
    c.Draw(RoundRect(x0, y0, x1, y1, 24.0f), Solid(Hex(0x10141C)));
    c.Draw(RoundRect(x0 + 3.0f, y0 + 3.0f, x1 - 3.0f, y1 - 3.0f, 22.0f), Vertical(Hex(top), Hex(bottom), 600.0f));
    return c.Save(path);
}

// The options' face of the current display choice: a brighter plate in a gold ring.
bool SelectedPlate(const std::string& path, int width, int height, float radius) {
    Canvas c(width, height);
    const float w = float(width), h = float(height);
    c.Draw(RoundRect(0.0f, 0.0f, w, h, radius), Solid(Hex(0xF0C850)));
    c.Draw(RoundRect(4.0f, 4.0f, w - 4.0f, h - 4.0f, radius - 3.0f), Vertical(Hex(0x9AB8F0), Hex(0x5A7CC8), h));
    return c.Save(path);
}

bool PopupImages(const std::string& assets) {
    std::filesystem::create_directories(assets + "/options");
    std::filesystem::create_directories(assets + "/confirm");
    // The options cover the screen under them: its buttons and flag showing round the
    // plate would look as if they could still be used.
    return PopupBackdrop(assets + "/options/back.png", 400.0f, 360.0f, 0x3A4A6A, 0x222C44, Hex(0x141A26)) &&
           Plate(assets + "/options/button.png", 180, 48, 0x6A8AC8, 0x3A5A98, 14.0f) &&
           SelectedPlate(assets + "/options/selected.png", 180, 48, 14.0f) &&
           PopupBackdrop(assets + "/confirm/back.png", 400.0f, 240.0f, 0x5A3A4A, 0x3A2230) &&
           Plate(assets + "/confirm/button.png", 140, 48, 0xC87A6A, 0x984A3A, 14.0f) &&
           Plate(assets + "/confirm/no.png", 140, 48, 0x6A8AC8, 0x3A5A98, 14.0f) &&
           Plate(assets + "/ending/web.png", 200, 48, 0x5AA0C8, 0x2E6A98, 14.0f);
}

// The room's menu (Escape): a plate for three buttons, and their face.
bool RoomMenuImages(const std::string& assets) {
    std::filesystem::create_directories(assets + "/roommenu");
    return PopupBackdrop(assets + "/roommenu/back.png", 320.0f, 320.0f, 0x3A4A6A, 0x222C44) &&
           Plate(assets + "/roommenu/button.png", 180, 48, 0x6A8AC8, 0x3A5A98, 14.0f);
}

// The profiles screen: its backdrop, the three slots' plates (up, over and
// the pressed or selected face), the name entry's field, the small buttons
// (New, Delete, Play) and the volume sliders' track, fill and thumb.
bool ProfilesImages(const std::string& assets) {
    const std::string folder = assets + "/profiles/";
    std::filesystem::create_directories(folder);
    auto bar = [](const std::string& path, uint32_t top, uint32_t bottom) {
        Canvas c(240, 12);
        c.Draw(RoundRect(0.0f, 0.0f, 240.0f, 12.0f, 6.0f), Vertical(Hex(top), Hex(bottom), 12.0f));
        return c.Save(path);
    };
    auto thumb = [](const std::string& path) {
        Canvas c(20, 32);
        c.Draw(RoundRect(0.0f, 0.0f, 20.0f, 32.0f, 6.0f), Solid(Hex(0x000000, 0.5f)));
        c.Draw(RoundRect(2.0f, 2.0f, 18.0f, 30.0f, 5.0f), Vertical(Hex(0xFFF2D0), Hex(0xC8A860), 32.0f));
        return c.Save(path);
    };
    return Backdrop(folder + "back.png", 0x2A3A5A, 0x6A5A7A, 0x3A4A4A, 0x2A3A34) &&
           Plate(folder + "slot_up.png", 300, 56, 0x4A5A7A, 0x2A3A5A, 14.0f) &&
           Plate(folder + "slot_over.png", 300, 56, 0x5A7AA0, 0x3A5A80, 14.0f) &&
           Plate(folder + "slot_down.png", 300, 56, 0xD8A840, 0x9A7020, 14.0f) &&
           Plate(folder + "field.png", 300, 48, 0xF0ECE0, 0xD0C8B8, 10.0f) &&
           Plate(folder + "button.png", 140, 48, 0x58B368, 0x2F7A3E, 14.0f) &&
           // Delete (and the question's Yes): a warning red, apart from New's green.
           Plate(folder + "delete.png", 140, 48, 0xC8503E, 0x8A2A1E, 14.0f) &&
           bar(folder + "track.png", 0x20242C, 0x40444C) && bar(folder + "fill.png", 0x7CD68C, 0x3F9A50) &&
           thumb(folder + "thumb.png") &&
           // The question before a player is deleted, over the whole screen.
           PopupBackdrop(folder + "question.png", 440.0f, 240.0f, 0x5A3A4A, 0x3A2230);
}

// The medal, size wide and size * 4 / 3 high: two ribbon tails from the top
// edge to a gold disc in a dark rim, a star struck in its middle. The ending
// shows it large as it is won; the title's badge is the same medal, small.
bool Medal(const std::string& path, int size) {
    const float s = float(size) / 96.0f;  // drawn at 96 wide, scaled
    Canvas c(size, size * 4 / 3);
    auto tail = [s](float top, float bottom, float lean) {
        return [=](float x, float y) {
            const float v = y / s, u = x / s - lean * (bottom - v) / bottom;
            return v >= top && v <= bottom && std::fabs(u - 48.0f) < 13.0f;
        };
    };
    c.Draw(tail(0.0f, 70.0f, -22.0f), Solid(Hex(0xC83A3A)));
    c.Draw(tail(0.0f, 70.0f, 22.0f), Solid(Hex(0x3A5AC8)));
    c.Draw(Circle(48.0f * s, 84.0f * s, 42.0f * s), Solid(Hex(0x7A5A10)));
    c.Draw(Circle(48.0f * s, 84.0f * s, 37.0f * s),
           [s](float, float y) { return Mix(Hex(0xFFE070), Hex(0xC89A20), (y / s - 47.0f) / 74.0f); });
    c.Draw(Star(48.0f * s, 85.0f * s, 24.0f * s), Solid(Hex(0xFFF6D0)));
    return c.Save(path);
}

// The intro: a dusk backdrop and its continue button's plate; the medal, as
// the ending shows it and as the title's badge.
bool IntroImages(const std::string& assets) {
    const std::string folder = assets + "/intro/";
    std::filesystem::create_directories(folder);
    return Medal(assets + "/ending/medal.png", 96) && Medal(assets + "/title/badge.png", 48) &&
           Backdrop(folder + "back.png", 0x1A2038, 0x8A5A6A, 0x2A2A40, 0x1A1A2C) &&
           Plate(folder + "button.png", 200, 48, 0x6A8AC8, 0x3A5A98, 14.0f);
}

// The ending's "more games" button and its thanks card: a wide plate with a
// gold rim and a row of small stars under where its label stands.
bool ThanksCard(const std::string& path) {
    Canvas c(360, 100);
    c.Draw(RoundRect(0.0f, 0.0f, 360.0f, 100.0f, 20.0f), Solid(Hex(0xE8B830, 0.9f)));
    c.Draw(RoundRect(4.0f, 4.0f, 356.0f, 96.0f, 17.0f), Vertical(Hex(0x3A2C60), Hex(0x1E1838), 100.0f));
    for (int i = 0; i < 5; ++i) {
        const float cx = 100.0f + 40.0f * float(i), cy = 80.0f;
        c.Draw([cx, cy](float x, float y) { return std::fabs(x - cx) + std::fabs(y - cy) < 6.0f; },
               Solid(Hex(0xFFE7A0)));
    }
    return c.Save(path);
}

bool EndingExtras(const std::string& assets) {
    return Plate(assets + "/ending/more.png", 200, 48, 0x8AC86A, 0x4A8A3A, 14.0f) &&
           ThanksCard(assets + "/ending/thanks.png");
}

// ---- the arcade and its mini-games ------------------------------------------------------------

// A pipe tile of the rotate-block puzzle, 100 x 100: a dark socket and a light
// pipe the sprite's colour tints, lit or dim. Drawn at angle 0, where a quarter
// turn is clockwise: the openings are the ones the block type has at 0.
// The hub: 0 a joint's knot, 1 the source's pump, 2 a destination's cup.
bool PipeTile(const std::string& path, bool up, bool right, bool down, bool left, int hub) {
    Canvas c(100, 100);
    c.Draw(RoundRect(1.0f, 1.0f, 99.0f, 99.0f, 10.0f), Solid(Hex(0x1A2028)));
    c.Draw(RoundRect(4.0f, 4.0f, 96.0f, 96.0f, 8.0f), Solid(Hex(0x2A3340)));
    const Rgba pipe = Hex(0xF4F4F4);
    auto bar = [](float x0, float y0, float x1, float y1) {
        return [=](float x, float y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    };
    if (up) c.Draw(bar(38.0f, 0.0f, 62.0f, 50.0f), Solid(pipe));
    if (down) c.Draw(bar(38.0f, 50.0f, 62.0f, 100.0f), Solid(pipe));
    if (left) c.Draw(bar(0.0f, 38.0f, 50.0f, 62.0f), Solid(pipe));
    if (right) c.Draw(bar(50.0f, 38.0f, 100.0f, 62.0f), Solid(pipe));
    if (hub == 1) {
        c.Draw(Circle(50.0f, 50.0f, 28.0f), Solid(pipe));
        c.Draw(Circle(50.0f, 50.0f, 10.0f), Solid(Hex(0xC8C8C8)));
    } else if (hub == 2) {
        c.Draw(Circle(50.0f, 50.0f, 30.0f), Solid(pipe));
        c.Draw(Circle(50.0f, 50.0f, 20.0f), Solid(Hex(0x2A3340)));
        c.Draw(Circle(50.0f, 50.0f, 12.0f), Solid(pipe));
    } else if (hub == 0) {
        c.Draw(Circle(50.0f, 50.0f, 12.0f), Solid(pipe));
    }
    return c.Save(path);
}

// A green tick on a light disc, size x size: the arcade's mark of a solved game.
bool Tick(const std::string& path, int size) {
    Canvas c(size, size);
    const float s = float(size);
    c.Draw(Circle(s / 2, s / 2, s / 2 - 0.5f), Solid(Hex(0xF4FFF0)));
    c.Draw(Circle(s / 2, s / 2, s / 2 - 3.0f), Solid(Hex(0x3AAA4A)));
    auto stroke = [s](float ax, float ay, float bx, float by) {
        return [=](float x, float y) {
            const float dx = bx - ax, dy = by - ay;
            const float t = std::clamp(((x / s - ax) * dx + (y / s - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            const float px = ax + t * dx - x / s, py = ay + t * dy - y / s;
            return px * px + py * py <= 0.07f * 0.07f;
        };
    };
    c.Draw(stroke(0.27f, 0.52f, 0.43f, 0.68f), Solid(Hex(0xFFFFFF)));
    c.Draw(stroke(0.43f, 0.68f, 0.74f, 0.33f), Solid(Hex(0xFFFFFF)));
    return c.Save(path);
}

// The banner of a solved mini-game, 400 x 120: a gold plate with a star at
// each end; its middle is left for the "Solved!" line drawn over it.
bool Banner(const std::string& path) {
    Canvas c(400, 120);
    c.Draw(RoundRect(0.0f, 0.0f, 400.0f, 120.0f, 24.0f), Solid(Hex(0x000000, 0.45f)));
    c.Draw(RoundRect(4.0f, 4.0f, 396.0f, 116.0f, 21.0f), Vertical(Hex(0xF0C850), Hex(0xC89020), 120.0f));
    for (const float cx : {56.0f, 344.0f}) c.Draw(Star(cx, 60.0f, 34.0f), Solid(Hex(0xFFF8E0)));
    return c.Save(path);
}

// An arcade tile, 160 x 120: a plate with the mini-game's picture on it.
bool ArcadeTile(const std::string& path, uint32_t top, uint32_t bottom, const std::function<void(Canvas&)>& icon) {
    Canvas c(160, 120);
    c.Draw(RoundRect(0.0f, 0.0f, 160.0f, 120.0f, 16.0f), Solid(Hex(0x000000, 0.45f)));
    c.Draw(RoundRect(3.0f, 3.0f, 157.0f, 117.0f, 14.0f), Vertical(Hex(top), Hex(bottom), 120.0f));
    icon(c);
    return c.Save(path);
}

// The card table: a card's face and back, 80 x 112, an empty stack's outline,
// the two attributes' pictures a card shows large on its face, 60 x 60 (a sun
// with its rays, the middle of its disc 0xFFD040, and a moon's crescent,
// 0x6A7AC8, thickest left of the middle), the gold token's badge, 24 x 24 (a
// small sun), and the action buttons' faces, 100 x 40 (up, over and pressed;
// their words are string sprites).
bool CardImages(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Canvas face(80, 112);
    face.Draw(RoundRect(0.0f, 0.0f, 80.0f, 112.0f, 8.0f), Solid(Hex(0x303030)));
    face.Draw(RoundRect(2.0f, 2.0f, 78.0f, 110.0f, 7.0f), Solid(Hex(0xFAF6EA)));
    Canvas back(80, 112);
    back.Draw(RoundRect(0.0f, 0.0f, 80.0f, 112.0f, 8.0f), Solid(Hex(0xF0F0F0)));
    back.Draw(RoundRect(4.0f, 4.0f, 76.0f, 108.0f, 6.0f), Solid(Hex(0x2A3A8A)));
    back.Draw([](float x, float y) { return std::fmod(x + y, 12.0f) < 3.0f && x > 8 && x < 72 && y > 8 && y < 104; },
              Solid(Hex(0x4A5AAA)));
    Canvas slot(80, 112);
    slot.Draw(RoundRect(0.0f, 0.0f, 80.0f, 112.0f, 8.0f), Solid(Hex(0xFFFFFF, 0.5f)));
    slot.Draw(RoundRect(3.0f, 3.0f, 77.0f, 109.0f, 6.0f), Solid(Hex(0x000000, 0.25f)));
    Canvas sunFace(60, 60);
    sunFace.Draw(
        [](float x, float y) {
            // Twelve rays: the radius swings between the disc's and the rays' tips with the angle.
            const float a = std::atan2(x - 30.0f, 30.0f - y);
            const float k = std::fabs(std::fmod(a + 2.0f * kPi, 2.0f * kPi / 12.0f) / (2.0f * kPi / 12.0f) - 0.5f);
            const float edge = 29.0f - 14.0f * k * 2.0f;
            return (x - 30.0f) * (x - 30.0f) + (y - 30.0f) * (y - 30.0f) <= edge * edge;
        },
        Solid(Hex(0xF0A020)));
    sunFace.Draw(Circle(30.0f, 30.0f, 17.0f), Solid(Hex(0xE08A10)));
    sunFace.Draw(Circle(30.0f, 30.0f, 14.5f), Solid(Hex(0xFFD040)));
    Canvas moonFace(60, 60);
    moonFace.Draw(
        [](float x, float y) { return Circle(30.0f, 30.0f, 26.0f)(x, y) && !Circle(40.0f, 22.0f, 21.0f)(x, y); },
        Solid(Hex(0x6A7AC8)));
    Canvas sun(24, 24);
    sun.Draw(Circle(12.0f, 12.0f, 11.5f), Solid(Hex(0xF0A020)));
    sun.Draw(Circle(12.0f, 12.0f, 7.0f), Solid(Hex(0xFFD040)));
    // The action buttons, as the game's other buttons: a dark rim round a
    // lit face; pressed, the face darkens and sinks by two pixels.
    auto action = [&](const std::string& name, uint32_t top, uint32_t bottom, float press) {
        Canvas c(100, 40);
        c.Draw(RoundRect(0.0f, 0.0f, 100.0f, 40.0f, 12.0f), Solid(Hex(0x000000, 0.5f)));
        c.Draw(RoundRect(3.0f, 3.0f + press, 97.0f, 37.0f, 10.0f), Vertical(Hex(top), Hex(bottom), 40.0f));
        return c.Save(folder + name);
    };
    return Backdrop(folder + "back.png", 0x1E5A3A, 0x124A2A, 0x165030, 0x0E4024) && face.Save(folder + "card.png") &&
           back.Save(folder + "card_back.png") && slot.Save(folder + "slot.png") &&
           sunFace.Save(folder + "sun_face.png") && moonFace.Save(folder + "moon_face.png") &&
           sun.Save(folder + "sun.png") && action("action_up.png", 0x9A8AD8, 0x5A4A98, 0.0f) &&
           action("action_over.png", 0xB4A6EC, 0x6E5EB0, 0.0f) && action("action_down.png", 0x3E3078, 0x5E50A0, 2.0f);
}

bool ArcadeImages(const std::string& assets) {
    std::filesystem::create_directories(assets + "/arcade");
    std::filesystem::create_directories(assets + "/pipes");
    const std::string arcade = assets + "/arcade/";
    const std::string pipes = assets + "/pipes/";
    const Rgba light = Hex(0xF4F0E0);
    auto pipesIcon = [&](Canvas& c) {
        c.Draw([](float x, float y) { return x > 30 && x < 90 && y > 52 && y < 68; }, Solid(light));
        c.Draw([](float x, float y) { return x > 74 && x < 90 && y > 52 && y < 100; }, Solid(light));
        c.Draw(Circle(40.0f, 60.0f, 16.0f), Solid(light));
        c.Draw([](float x, float y) { return x > 100 && x < 130 && y > 20 && y < 36; }, Solid(light));
    };
    auto lightsIcon = [&](Canvas& c) {
        c.Draw([](float x, float y) { return x > 20 && x < 100 && y > 56 && y < 64; }, Solid(Hex(0xFF4A3A)));
        c.Draw([](float x, float y) { return std::fabs((x - 110.0f) - (y - 60.0f)) < 6.0f && x > 96 && x < 124; },
               Solid(light));
        c.Draw([](float x, float y) { return x > 106 && x < 114 && y > 64 && y < 108; }, Solid(Hex(0xFF4A3A)));
    };
    auto sidesIcon = [&](Canvas& c) {
        const uint32_t colors[4] = {0xE84A3A, 0x3A8AE8, 0xE8D03A, 0x4AC85A};
        for (int i = 0; i < 4; ++i)
            c.Draw(
                [i](float x, float y) {
                    const float u = x - 80.0f, v = y - 60.0f;
                    if (std::fabs(u) > 40 || std::fabs(v) > 40) return false;
                    const int side = v < -std::fabs(u) ? 0 : u > std::fabs(v) ? 1 : v > std::fabs(u) ? 2 : 3;
                    return side == i;
                },
                Solid(Hex(colors[i])));
    };
    auto towersIcon = [&](Canvas& c) {
        for (int i = 0; i < 3; ++i)
            c.Draw([i](float x, float y) { return std::fabs(x - 40.0f - 40.0f * i) < 4 && y > 30 && y < 100; },
                   Solid(light));
        c.Draw(Circle(40.0f, 88.0f, 12.0f), Solid(Hex(0xE84A3A)));
        c.Draw(Circle(40.0f, 64.0f, 12.0f), Solid(Hex(0x3A8AE8)));
        c.Draw(Circle(80.0f, 88.0f, 12.0f), Solid(Hex(0x4AC85A)));
    };
    auto cardsIcon = [&](Canvas& c) {
        c.Draw(RoundRect(44.0f, 22.0f, 94.0f, 98.0f, 6.0f), Solid(Hex(0x2A3A8A)));
        c.Draw(RoundRect(70.0f, 26.0f, 120.0f, 102.0f, 6.0f), Solid(light));
        c.Draw(Circle(95.0f, 64.0f, 12.0f), Solid(Hex(0xF0B020)));
    };
    return Backdrop(arcade + "back.png", 0x2A4A7A, 0xC8A0D0, 0x4A6A8A, 0x30485E) &&
           ArcadeTile(arcade + "pipes.png", 0x4A7AA8, 0x2A4A78, pipesIcon) &&
           ArcadeTile(arcade + "lights.png", 0x5A5A6A, 0x2A2A3A, lightsIcon) &&
           ArcadeTile(arcade + "sides.png", 0x6A5A8A, 0x3A2A5A, sidesIcon) &&
           ArcadeTile(arcade + "towers.png", 0x8A6A4A, 0x5A3A2A, towersIcon) &&
           ArcadeTile(arcade + "cards.png", 0x3A8A5A, 0x1A5A3A, cardsIcon) && Tick(arcade + "tick.png", 48) &&
           Plate(arcade + "button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f) &&
           Plate(assets + "/title/puzzles.png", 200, 48, 0xA85A10, 0x7A3A08, 14.0f) &&
           Backdrop(pipes + "back.png", 0x1E2A3A, 0x3A4A5E, 0x283646, 0x1C2632) &&
           PipeTile(pipes + "source.png", true, false, false, false, 1) &&
           PipeTile(pipes + "destination.png", false, false, true, false, 2) &&
           PipeTile(pipes + "line.png", true, false, true, false, 0) &&
           PipeTile(pipes + "angle.png", false, true, true, false, 0) &&
           PipeTile(pipes + "joint.png", false, true, true, true, 0) &&
           PipeTile(pipes + "empty.png", false, false, false, false, -1) && Banner(pipes + "banner.png") &&
           Plate(pipes + "button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f) && CardImages(assets + "/cards/") &&
           Plate(assets + "/cards/button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f);
}

// The hero, four 32 x 64 frames side by side: standing (twice, the second
// breathing in), then two strides. A teal tunic, a round head, dark legs.
bool Hero(const std::string& path) {
    Canvas c(128, 64);
    const Rgba tunic = Hex(0x28C8C0), skin = Hex(0xF0C8A0), legs = Hex(0x2A2A40);
    for (int frame = 0; frame < 4; ++frame) {
        const float x0 = 32.0f * frame;
        const float breath = frame == 1 ? 1.0f : 0.0f;
        const float stride = frame == 2 ? 5.0f : frame == 3 ? -5.0f : 0.0f;
        c.Draw(
            [=](float x, float y) {
                return y > 44.0f && y < 64.0f && std::fabs(x - (x0 + 12.0f - stride * (y - 44.0f) / 20.0f)) < 3.0f;
            },
            Solid(legs));
        c.Draw(
            [=](float x, float y) {
                return y > 44.0f && y < 64.0f && std::fabs(x - (x0 + 20.0f + stride * (y - 44.0f) / 20.0f)) < 3.0f;
            },
            Solid(legs));
        c.Draw(RoundRect(x0 + 6.0f - breath, 18.0f, x0 + 26.0f + breath, 48.0f, 5.0f), Solid(tunic));
        c.Draw(Circle(x0 + 16.0f, 10.0f, 8.0f), Solid(skin));
    }
    return c.Save(path);
}

// The cursors: "arrow", 24 x 32, a white arrow with a dark rim, its tip in
// the top left corner; "use_key", 48 x 24, the gold key held by its ring,
// its bit in the top left corner.
bool Cursors(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Canvas arrow(24, 32);
    auto head = [](float inset) {
        return [=](float x, float y) {
            const float a = inset * 1.4f;
            return x >= inset && y >= a && y <= 26.0f - inset && x <= (y - a) * 0.72f;
        };
    };
    arrow.Draw(head(0.0f), Solid(Hex(0x101010)));
    arrow.Draw(
        [](float x, float y) { return y > 16.0f && y < 32.0f && std::fabs(x - 5.0f - (y - 16.0f) * 0.45f) < 3.5f; },
        Solid(Hex(0x101010)));
    arrow.Draw(head(2.0f), Solid(Hex(0xF8F8F8)));
    arrow.Draw(
        [](float x, float y) { return y > 18.0f && y < 30.0f && std::fabs(x - 5.0f - (y - 16.0f) * 0.45f) < 1.5f; },
        Solid(Hex(0xF8F8F8)));
    Canvas key(48, 24);
    const Rgba gold = Hex(0xE8B830);
    key.Draw(
        [](float x, float y) {
            const float d = (x - 37.0f) * (x - 37.0f) + (y - 12.0f) * (y - 12.0f);
            return d <= 10.5f * 10.5f && d >= 4.5f * 4.5f;
        },
        Solid(gold));
    key.Draw([](float x, float y) { return x >= 0.0f && x < 28.0f && y > 9.0f && y < 15.0f; }, Solid(gold));
    key.Draw(
        [](float x, float y) { return y >= 1.0f && y <= 9.0f && ((x > 2.0f && x < 6.0f) || (x > 9.0f && x < 13.0f)); },
        Solid(gold));
    return arrow.Save(folder + "arrow.png") && key.Save(folder + "use_key.png");
}

// The arcade's lights, sides and towers screens.
// A stroke of half-width w from (ax, ay) to (bx, by), in pixels.
Shape Stroke(float ax, float ay, float bx, float by, float w) {
    return [=](float x, float y) {
        const float dx = bx - ax, dy = by - ay;
        const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        const float px = ax + t * dx - x, py = ay + t * dy - y;
        return px * px + py * py <= w * w;
    };
}

// A red cross in a white ring, the wrong answer's mark.
bool Cross(const std::string& path, int size) {
    Canvas c(size, size);
    const float s = float(size);
    c.Draw(Circle(s / 2, s / 2, s / 2 - 0.5f), Solid(Hex(0xFFF4F0)));
    c.Draw(Circle(s / 2, s / 2, s / 2 - 3.0f), Solid(Hex(0xC83A3A)));
    c.Draw(Stroke(s * 0.3f, s * 0.3f, s * 0.7f, s * 0.7f, s * 0.07f), Solid(Hex(0xFFFFFF)));
    c.Draw(Stroke(s * 0.7f, s * 0.3f, s * 0.3f, s * 0.7f, s * 0.07f), Solid(Hex(0xFFFFFF)));
    return c.Save(path);
}

// The light puzzle's 100 x 100 cells and beam pictures. Beams are white (the
// puzzle tints them) and point up at angle 0: the full picture crosses the
// cell, the half one runs from the centre to the top edge. The mirror at angle
// 0 is a "/" whose silvered side faces down and right, over a lit lower-right
// half; its back, the upper-left half, is dark and hatched.
bool LightsImages(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Canvas space(100, 100);
    space.Draw(RoundRect(2.0f, 2.0f, 98.0f, 98.0f, 8.0f), Solid(Hex(0x2A3040)));
    Canvas wall(100, 100);
    wall.Fill(Solid(Hex(0x5A4038)));
    wall.Draw(
        [](float x, float y) {
            return std::fmod(y, 25.0f) < 3.0f || std::fmod(x + (int(y / 25) % 2) * 25.0f, 50.0f) < 3.0f;
        },
        Solid(Hex(0x3A2820)));
    Canvas source(100, 100);
    source.Draw(RoundRect(2.0f, 2.0f, 98.0f, 98.0f, 8.0f), Solid(Hex(0x2A3040)));
    source.Draw(Circle(50.0f, 50.0f, 30.0f), Solid(Hex(0x8A8A9A)));
    source.Draw(Circle(50.0f, 50.0f, 22.0f), Solid(Hex(0xFFF0B0)));
    Canvas destination(100, 100);
    destination.Draw(RoundRect(2.0f, 2.0f, 98.0f, 98.0f, 8.0f), Solid(Hex(0x2A3040)));
    destination.Draw(
        [](float x, float y) { return Circle(50.0f, 50.0f, 36.0f)(x, y) && !Circle(50.0f, 50.0f, 26.0f)(x, y); },
        Solid(Hex(0xD0D0E0)));
    // One-sided: the half of the cell the silvered side faces is lit, the back
    // is dark and hatched, so each of the four quarter turns looks different.
    Canvas mirror(100, 100);
    mirror.Draw(RoundRect(2.0f, 2.0f, 98.0f, 98.0f, 8.0f), Solid(Hex(0x2A3040)));
    mirror.Draw([](float x, float y) { return RoundRect(2.0f, 2.0f, 98.0f, 98.0f, 8.0f)(x, y) && x + y > 104.0f; },
                Solid(Hex(0x6A84B0)));
    for (float t : {0.2f, 0.4f, 0.6f, 0.8f}) {
        const float x = 16.0f + 64.0f * t;
        const float y = 80.0f - 64.0f * t;
        mirror.Draw(Stroke(x, y, x - 16.0f, y - 16.0f, 2.0f), Solid(Hex(0xA08060)));
    }
    mirror.Draw(Stroke(16.0f, 80.0f, 80.0f, 16.0f, 7.0f), Solid(Hex(0x101418)));
    mirror.Draw(Stroke(21.0f, 83.0f, 83.0f, 21.0f, 5.0f), Solid(Hex(0xE8F0FF)));
    Canvas full(100, 100);
    full.Draw([](float x, float) { return std::fabs(x - 50.0f) < 8.0f; }, Solid(Hex(0xFFFFFF)));
    Canvas half(100, 100);
    half.Draw([](float x, float y) { return std::fabs(x - 50.0f) < 8.0f && y < 58.0f; }, Solid(Hex(0xFFFFFF)));
    return Backdrop(folder + "back.png", 0x141820, 0x2A3040, 0x1E2430, 0x161A24) && space.Save(folder + "space.png") &&
           wall.Save(folder + "wall.png") && source.Save(folder + "source.png") &&
           destination.Save(folder + "destination.png") && mirror.Save(folder + "mirror.png") &&
           full.Save(folder + "full.png") && half.Save(folder + "half.png") && Banner(folder + "banner.png") &&
           Plate(folder + "button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f);
}

// The side-match pieces, 160 x 160 plates, and the four side colours, 36 x 36 discs.
bool SidesImages(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Canvas piece(160, 160);
    piece.Draw(RoundRect(0.0f, 0.0f, 160.0f, 160.0f, 12.0f), Solid(Hex(0x000000, 0.45f)));
    piece.Draw(RoundRect(3.0f, 3.0f, 157.0f, 157.0f, 10.0f), Vertical(Hex(0xC8B898), Hex(0x98886A), 160.0f));
    const std::pair<const char*, uint32_t> sides[] = {
        {"red", 0xE84A3A}, {"blue", 0x3A6AE8}, {"yellow", 0xE8D03A}, {"green", 0x3AB84A}};
    bool ok = Backdrop(folder + "back.png", 0x2A2040, 0x5A4A7A, 0x3A2E52, 0x2A2040) &&
              piece.Save(folder + "piece.png") && Banner(folder + "banner.png") &&
              Plate(folder + "button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f);
    for (const auto& [name, rgb] : sides) {
        Canvas side(36, 36);
        side.Draw(Circle(18.0f, 18.0f, 17.5f), Solid(Hex(0x202020)));
        side.Draw(Circle(18.0f, 18.0f, 15.0f), Solid(Hex(rgb)));
        ok = ok && side.Save(folder + "side_" + name + ".png");
    }
    return ok;
}

// The Tower of London board: a column 24 x 200 on a base, three 48 x 48
// balls, answer buttons 84 x 60 with one to seven dots, the tick and the cross.
bool TowersImages(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Canvas column(24, 200);
    column.Draw(RoundRect(4.0f, 0.0f, 20.0f, 200.0f, 6.0f), Solid(Hex(0xC8A070)));
    const std::pair<const char*, uint32_t> balls[] = {{"red", 0xE84A3A}, {"green", 0x3AB84A}, {"blue", 0x3A6AE8}};
    bool ok = Backdrop(folder + "back.png", 0x3A2A1A, 0x8A6A4A, 0x4A3A2A, 0x3A2A1A) &&
              column.Save(folder + "column.png") && Tick(folder + "tick.png", 64) && Cross(folder + "cross.png", 64) &&
              Plate(folder + "button.png", 200, 48, 0x8A7AC8, 0x5A4A98, 14.0f);
    for (const auto& [name, rgb] : balls) {
        Canvas ball(48, 48);
        ball.Draw(Circle(24.0f, 24.0f, 23.5f), Solid(Hex(0x202020)));
        ball.Draw(Circle(24.0f, 24.0f, 21.0f), Solid(Hex(rgb)));
        ok = ok && ball.Save(folder + "ball_" + name + ".png");
    }
    // One row of dots up to four; five to seven in two rows, the longer on top.
    for (int n = 1; n <= 7; ++n) {
        Canvas answer(84, 60);
        answer.Draw(RoundRect(0.0f, 0.0f, 84.0f, 60.0f, 12.0f), Solid(Hex(0x000000, 0.45f)));
        answer.Draw(RoundRect(3.0f, 3.0f, 81.0f, 57.0f, 10.0f), Vertical(Hex(0xE0A040), Hex(0xA86A20), 60.0f));
        const int top = n <= 4 ? n : (n + 1) / 2;
        const int rows[2] = {top, n - top};
        for (int row = 0; row < 2; ++row) {
            const float y = rows[1] == 0 ? 30.0f : 19.0f + 22.0f * row;
            for (int i = 0; i < rows[row]; ++i)
                answer.Draw(Circle(42.0f + 18.0f * (i - (rows[row] - 1) / 2.0f), y, 6.0f), Solid(Hex(0xFFFFFF)));
        }
        ok = ok && answer.Save(folder + "answer_" + std::to_string(n) + ".png");
    }
    return ok;
}

// The arcade's radar: the scope (rings and a grid on dark green), a plane and
// its selected look (pointing up, heading 0), the label's slash, the runway,
// a trail dot, the wall (a ring round the tower in the middle), the compass
// and its needle, the sliders' tracks and thumbs, the panel's buttons and the
// panels the planes fly under.
bool RadarImages(const std::string& assets) {
    const std::string folder = assets + "/radar/";
    std::filesystem::create_directories(folder);
    const Rgba glow = Hex(0x6AF08A);
    Canvas back(800, 600);
    back.Fill(Solid(Hex(0x0A1E14)));
    for (float r : {100.0f, 200.0f, 300.0f})
        back.Draw([r](float x, float y) { return std::fabs(std::hypot(x - 400.0f, y - 300.0f) - r) < 1.0f; },
                  Solid(Hex(0x2A6A40)));
    back.Draw([](float x, float y) { return std::fabs(x - 400.0f) < 0.6f || std::fabs(y - 300.0f) < 0.6f; },
              Solid(Hex(0x1E4A30)));
    auto plane = [&](const std::string& path, uint32_t color) {
        Canvas c(24, 24);
        c.Draw([](float x, float y) { return std::fabs(x - 12.0f) < 2.5f && y > 2 && y < 22; }, Solid(Hex(color)));
        c.Draw([](float x, float y) { return y > 9 && y < 14 && std::fabs(x - 12.0f) < 11.0f - (y - 9.0f); },
               Solid(Hex(color)));
        c.Draw([](float x, float y) { return y > 18 && y < 22 && std::fabs(x - 12.0f) < 6.0f; }, Solid(Hex(color)));
        return c.Save(path);
    };
    Canvas slash(16, 16);
    slash.Draw([](float x, float y) { return std::fabs(x - 8.0f) < 1.0f && y > 1 && y < 15; }, Solid(glow));
    Canvas runway(120, 24);
    runway.Draw(RoundRect(0.0f, 0.0f, 120.0f, 24.0f, 4.0f), Solid(Hex(0x8A8A8A)));
    runway.Draw([](float x, float y) { return std::fabs(y - 12.0f) < 1.5f && std::fmod(x, 16.0f) < 8.0f; },
                Solid(Hex(0xF0F0F0)));
    Canvas trail(4, 4);
    trail.Draw(Circle(2.0f, 2.0f, 2.0f), Solid(Hex(0x6AF08A, 0.6f)));
    Canvas wall(80, 80);
    wall.Draw([](float x, float y) { return std::fabs(std::hypot(x - 40.0f, y - 40.0f) - 34.0f) < 5.0f; },
              Solid(Hex(0xE8503A)));
    Canvas compass(120, 120);
    compass.Draw(Circle(60.0f, 60.0f, 59.0f), Solid(Hex(0xD8D8C8)));
    compass.Draw(Circle(60.0f, 60.0f, 54.0f), Solid(Hex(0x1E2A24)));
    compass.Draw([](float x, float y) { return std::fabs(x - 60.0f) < 2.0f && y > 6 && y < 18; }, Solid(glow));
    Canvas needle(12, 100);
    needle.Draw([](float x, float y) { return y < 50.0f && std::fabs(x - 6.0f) < (y - 4.0f) * 0.12f; },
                Solid(Hex(0xE8503A)));
    needle.Draw([](float x, float y) { return y >= 50.0f && y < 90.0f && std::fabs(x - 6.0f) < 2.0f; },
                Solid(Hex(0xD8D8C8)));
    Canvas track(140, 16);
    track.Draw(RoundRect(0.0f, 4.0f, 140.0f, 12.0f, 4.0f), Solid(Hex(0x4A5A50)));
    Canvas thumb(16, 24);
    thumb.Draw(RoundRect(0.0f, 0.0f, 16.0f, 24.0f, 4.0f), Solid(Hex(0xD8D8C8)));
    // A label quadrant button: the plane's dot in the middle and its label's box
    // in the corner the button puts it (1 below right, 2 below left, 3 above
    // left, 4 above right).
    auto quadrant = [&](int n) {
        Canvas c(32, 32);
        c.Draw(RoundRect(0.0f, 0.0f, 32.0f, 32.0f, 6.0f), Solid(Hex(0x3A5A48)));
        c.Draw(Circle(16.0f, 16.0f, 4.0f), Solid(glow));
        const float x = n == 1 || n == 4 ? 19.0f : 4.0f;
        const float y = n == 1 || n == 2 ? 19.0f : 4.0f;
        c.Draw(RoundRect(x, y, x + 9.0f, y + 9.0f, 2.0f), Solid(Hex(0xD8D8C8)));
        return c.Save(folder + "quadrant_" + std::to_string(n) + ".png");
    };
    // The panels over the scope's edges: the lines of text on top, the
    // controls on the right, the landing lines at the bottom left. Planes fly
    // under them; the scope shows through the rest.
    Canvas hud(800, 600);
    const auto panel = [](float x, float y) { return y < 118.0f || x >= 620.0f || y >= 548.0f; };
    hud.Draw(panel, Solid(Hex(0x10241A)));
    hud.Draw([&](float x, float y) { return !panel(x, y) && (y < 120.0f || x >= 618.0f || y >= 546.0f); },
             Solid(Hex(0x2A6A40)));
    bool quadrants = true;
    for (int n = 1; n <= 4; ++n) quadrants = quadrant(n) && quadrants;
    return quadrants && hud.Save(folder + "hud.png") && back.Save(folder + "back.png") &&
           plane(folder + "plane.png", 0x6AF08A) && plane(folder + "selected.png", 0xF0E05A) &&
           slash.Save(folder + "slash.png") && runway.Save(folder + "runway.png") && trail.Save(folder + "trail.png") &&
           wall.Save(folder + "wall.png") && compass.Save(folder + "compass.png") &&
           needle.Save(folder + "needle.png") && track.Save(folder + "track.png") && thumb.Save(folder + "thumb.png") &&
           Plate(folder + "button.png", 120, 40, 0x8A7AC8, 0x5A4A98, 12.0f) &&
           ArcadeTile(assets + "/arcade/radar.png", 0x2A6A4A, 0x0A2A1A, [&](Canvas& c) {
               c.Draw([](float x, float y) { return std::fabs(std::hypot(x - 80.0f, y - 60.0f) - 40.0f) < 2.0f; },
                      Solid(glow));
               c.Draw([](float x, float y) { return std::fabs(x - 96.0f) < 2.0f && y > 36 && y < 56; }, Solid(glow));
               c.Draw([](float x, float y) { return y > 42 && y < 46 && std::fabs(x - 96.0f) < 9.0f; }, Solid(glow));
           });
}

// The room's shop and hints: the lantern stand 60 x 80, the oil can 40 x 48,
// the dark corner's mark 40 x 40, the hint button 60 x 40, the hint flipbook
// (four 48 x 24 pages, zero to three bulbs lit, side by side), the HUD's strip
// behind its four slots, and the lantern's inventory pictures.
bool RoomShopImages(const std::string& room, const std::string& inventory) {
    Canvas stand(60, 80);
    stand.Draw(RoundRect(24.0f, 20.0f, 36.0f, 80.0f, 3.0f), Solid(Hex(0x6A4A2A)));
    stand.Draw(RoundRect(4.0f, 70.0f, 56.0f, 80.0f, 4.0f), Solid(Hex(0x4A3018)));
    stand.Draw(RoundRect(10.0f, 0.0f, 50.0f, 24.0f, 5.0f), Solid(Hex(0xC89A40)));
    Canvas oil(40, 48);
    oil.Draw(RoundRect(4.0f, 12.0f, 36.0f, 48.0f, 6.0f), Solid(Hex(0x3A7A4A)));
    oil.Draw(RoundRect(24.0f, 0.0f, 32.0f, 14.0f, 2.0f), Solid(Hex(0x2A5A36)));
    Canvas mark(40, 40);
    mark.Draw(Circle(20.0f, 20.0f, 19.5f), Solid(Hex(0xFFE070, 0.5f)));
    mark.Draw(Circle(20.0f, 20.0f, 9.0f), Solid(Hex(0xFFF4C0)));
    Canvas hint(60, 40);
    hint.Draw(RoundRect(0.0f, 0.0f, 60.0f, 40.0f, 10.0f), Vertical(Hex(0x6A8AE0), Hex(0x3A5AB0), 40.0f));
    hint.Draw(Circle(30.0f, 18.0f, 9.0f), Solid(Hex(0xFFF4B0)));
    hint.Draw(RoundRect(26.0f, 26.0f, 34.0f, 33.0f, 1.0f), Solid(Hex(0xE0E0E0)));
    Canvas pages(192, 24);
    for (int page = 0; page < 4; ++page)
        for (int bulb = 0; bulb < 3; ++bulb)
            pages.Draw(Circle(48.0f * page + 10.0f + 14.0f * bulb, 12.0f, 5.5f),
                       Solid(Hex(bulb < page ? 0xFFF4B0 : 0x3A3A3A)));
    // The HUD panel: four slots of an inventory picture and a margin of 5 all
    // round (the slots' places are in room.orl), as tall as the room's layer
    // shows it, so its lower corners are seen rounded.
    constexpr int kSlot = kIconSize + 10;
    Canvas hud(4 * kSlot, kSlot);
    hud.Draw(RoundRect(0.0f, 0.0f, 4.0f * kSlot, float(kSlot), 10.0f), Solid(Hex(0x1A1420, 0.6f)));
    auto lantern = [&](const std::string& path, uint32_t plate, uint32_t glass, uint32_t frame) {
        Canvas c(kIconSize, kIconSize);
        auto draw = [&](Shape shape, uint32_t color) {
            c.Draw(Shrunk(shape, kIconGrid, kIconSize), Solid(Hex(color)));
        };
        draw(RoundRect(0.0f, 0.0f, 64.0f, 64.0f, 12.0f), plate);
        draw(RoundRect(20.0f, 16.0f, 44.0f, 52.0f, 5.0f), frame);
        draw(RoundRect(24.0f, 20.0f, 40.0f, 48.0f, 3.0f), glass);
        draw(RoundRect(26.0f, 8.0f, 38.0f, 16.0f, 3.0f), frame);
        return c.Save(path);
    };
    return stand.Save(room + "stand.png") && oil.Save(room + "oilcan.png") && mark.Save(room + "corner_mark.png") &&
           hint.Save(room + "hint.png") && pages.Save(room + "hints.png") && hud.Save(room + "hud.png") &&
           lantern(inventory + "lantern_on.png", 0x3A2C50, 0xFFD860, 0x8A6A3A) &&
           lantern(inventory + "lantern_off.png", 0x3A3A3A, 0x6A6A6A, 0x8A8A8A);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkgameimages assets\n");
        return 1;
    }
    const std::string assets = argv[1];
    const std::string loading = assets + "/loading/";
    const std::string title = assets + "/title/";
    const bool ok =
        Backdrop(loading + "back.png", 0x101828, 0x2A3550, 0x1B2338, 0x131A2A) && Spinner(loading + "spinner.png") &&
        TitleBackdrop(title + "back.png") && WavingFlag(title + "flag.png") && Logo(title + "logo.png") &&
        Button(title + "play_up.png", 0x2E7D3A, 0x1F5A2A, 0xFFFFFF, 0.0f) &&
        Button(title + "play_over.png", 0x3A8A48, 0x2A6A36, 0xFFFFFF, 0.0f) &&
        Button(title + "play_down.png", 0x1F5A2A, 0x2E7D3A, 0xE0E0E0, 3.0f) &&
        Button(title + "play_disabled.png", 0x9A9A9A, 0x6A6A6A, 0xC8C8C8, 0.0f) && Ribbon(title + "ribbon.png") &&
        // The title's options and quit buttons, either side of its puzzles button.
        Plate(title + "options.png", 130, 48, 0x5A7AB8, 0x34508A, 14.0f) &&
        Plate(title + "quit.png", 130, 48, 0xC8503E, 0x8A2A1E, 14.0f);
    const bool xsell = XSellImages(assets + "/xsell/");
    std::filesystem::create_directories(assets + "/levels");
    const bool levels = LevelPicture(assets + "/levels/level_1.png", 0x8CC4EC, 0x6E9A5A, 1) &&
                        LevelPicture(assets + "/levels/level_2.png", 0xE8A070, 0x8A7A4A, 2);
    std::filesystem::create_directories(assets + "/room");
    std::filesystem::create_directories(assets + "/ending");
    const bool room = RoomBackdrop(assets + "/room/back.png") && Key(assets + "/room/key.png") &&
                      Backdrop(assets + "/ending/back.png", 0x0B1030, 0x3A2A5C, 0x1A1838, 0x100E24) &&
                      QuitButton(assets + "/ending/quit.png");
    const bool particles = RoomParticleImages(assets);
    // The room's gesture props and the inventory resource layer's pictures.
    std::filesystem::create_directories(assets + "/inventory");
    const bool gestures = Curtain(assets + "/room/curtain.png") && Knocker(assets + "/room/knocker.png") &&
                          KeyIcon(assets + "/inventory/key_on.png", 0x3A2C50, 0xE8B830) &&
                          KeyIcon(assets + "/inventory/key_off.png", 0x3A3A3A, 0x8A8A8A);
    const bool roomExtras = RoomExtras(assets + "/room/");
    const bool endingSky = EndingSky(assets + "/backgrounds/");
    const bool popups = PopupImages(assets) && RoomMenuImages(assets);
    const bool endingExtras = EndingExtras(assets);
    // The title's puzzles button, the arcade and its mini-games.
    const bool arcade = ArcadeImages(assets);
    const bool profiles = ProfilesImages(assets) && IntroImages(assets);
    // The room's walking hero and the pointer's cursors.
    std::filesystem::create_directories(assets + "/hero");
    const bool hero = Hero(assets + "/hero/hero.png") && Cursors(assets + "/cursors/");
    // The arcade's lights, sides and towers.
    const bool puzzleScreens =
        LightsImages(assets + "/lights/") && SidesImages(assets + "/sides/") && TowersImages(assets + "/towers/");
    // The arcade's radar.
    const bool radar = RadarImages(assets);
    // The room's grass tuft (paged by the wind) and the firefly that follows the pointer.
    const bool roomFilters = RoomFilterImages(assets + "/room/");
    // The room's shop, hints and HUD.
    const bool shop = RoomShopImages(assets + "/room/", assets + "/inventory/");
    return ok && xsell && levels && room && particles && gestures && roomExtras && endingSky && popups &&
                   endingExtras && arcade && profiles && hero && puzzleScreens && radar && roomFilters && shop
               ? 0
               : 1;
}
