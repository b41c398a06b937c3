// Draws Tessik's four icons and writes them as Windows .ico files.
//
// The 256-colour icons are pixel art placed on the grid by hand-chosen
// integer coordinates: a 1-bit mask cannot carry soft edges, and crisp
// pixels stay legible at 16 px. The 32-bit icons are vector shapes rendered
// with supersampling so their edges blend through the alpha channel; their
// small frames use their own geometry instead of a downscaled big frame.
//
// Usage: icongen OUTPUT_DIR            the four .ico files (the Windows program's resources)
//        icongen --png OUTPUT_DIR      every frame as NAME-SIZE.png (the Linux edition's pictures)
//        icongen --embed FILE.cpp      the same PNGs as byte arrays in a C++ source, which the
//                                      Linux program links in and finds by name
//        icongen --app-icons OUTPUT_DIR
//                                      the application icon for the desktop's icon theme, as
//                                      tessik-SIZE.png at 16, 32, 48, 128 and 256 px

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- pixels

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator<(const Rgba& x, const Rgba& y) {
        return std::tie(x.r, x.g, x.b, x.a) < std::tie(y.r, y.g, y.b, y.a);
    }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba rgb(unsigned hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex), 255};
}

class Image {
public:
    explicit Image(int size) : size_(size), px_(static_cast<std::size_t>(size * size)) {}
    int size() const { return size_; }
    Rgba at(int x, int y) const { return px_[index(x, y)]; }
    void put(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < size_ && y < size_) px_[index(x, y)] = c;
    }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }
    int size_;
    std::vector<Rgba> px_;
};

// ---------------------------------------------------------------- .ico output

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffffu);
    put16(out, v >> 16);
}

struct Frame {
    Image image;
    int bits;  // 8 (palette + mask) or 32 (BGRA + mask)
};

// An ICO image is a headerless DIB of double height: colour rows, then the
// 1-bit AND mask rows, both bottom-up and padded to 4 bytes.
std::vector<std::uint8_t> encodeDib(const Frame& f) {
    const Image& img = f.image;
    const int n = img.size();
    const int xorStride = (n * f.bits + 31) / 32 * 4;
    const int andStride = (n + 31) / 32 * 4;
    auto opaque = [&](int x, int y) { return img.at(x, y).a >= 128; };

    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(2 * n));
    put16(out, 1);
    put16(out, static_cast<unsigned>(f.bits));
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<std::uint32_t>((xorStride + andStride) * n));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);

    std::vector<std::uint8_t> xorRows(static_cast<std::size_t>(xorStride * n));
    if (f.bits == 8) {
        // Index 0 is black so masked pixels draw nothing under the XOR step.
        std::vector<Rgba> palette{rgb(0x000000)};
        std::map<Rgba, std::uint8_t> lookup{{rgb(0x000000), 0}};
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (!opaque(x, y)) continue;
                Rgba c = img.at(x, y);
                c.a = 255;
                if (lookup.count(c)) continue;
                if (palette.size() == 256) throw std::runtime_error("more than 256 colours");
                lookup[c] = static_cast<std::uint8_t>(palette.size());
                palette.push_back(c);
            }
        palette.resize(256, rgb(0x000000));
        for (const Rgba& c : palette) {
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            out.push_back(0);
        }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                Rgba c = img.at(x, y);
                c.a = 255;
                const std::size_t row = static_cast<std::size_t>((n - 1 - y) * xorStride);
                xorRows[row + static_cast<std::size_t>(x)] = opaque(x, y) ? lookup.at(c) : 0;
            }
    } else {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const Rgba c = img.at(x, y);
                const std::size_t at =
                    static_cast<std::size_t>((n - 1 - y) * xorStride + 4 * x);
                // Fully transparent pixels are stored as zero so that
                // viewers ignoring alpha still see a clean background.
                const bool clear = c.a == 0;
                xorRows[at + 0] = clear ? 0 : c.b;
                xorRows[at + 1] = clear ? 0 : c.g;
                xorRows[at + 2] = clear ? 0 : c.r;
                xorRows[at + 3] = c.a;
            }
    }
    out.insert(out.end(), xorRows.begin(), xorRows.end());

    std::vector<std::uint8_t> andRows(static_cast<std::size_t>(andStride * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The mask only has to hide what is fully clear: 32-bit frames
            // take their soft edges from alpha.
            const bool hidden = f.bits == 8 ? !opaque(x, y) : img.at(x, y).a == 0;
            if (hidden) {
                const std::size_t at = static_cast<std::size_t>((n - 1 - y) * andStride + x / 8);
                andRows[at] = static_cast<std::uint8_t>(andRows[at] | (0x80 >> (x % 8)));
            }
        }
    out.insert(out.end(), andRows.begin(), andRows.end());
    return out;
}

void writeIco(const std::string& path, const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // icon, not cursor
    put16(out, static_cast<unsigned>(frames.size()));
    std::vector<std::vector<std::uint8_t>> dibs;
    for (const Frame& f : frames) dibs.push_back(encodeDib(f));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int n = frames[i].image.size();
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(0);  // colour count: 0 for 256 and above
        out.push_back(0);
        put16(out, 1);
        put16(out, static_cast<unsigned>(frames[i].bits));
        put32(out, static_cast<std::uint32_t>(dibs[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(dibs[i].size());
    }
    for (const auto& d : dibs) out.insert(out.end(), d.begin(), d.end());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// ---------------------------------------------------------------- .png output

// A frame as the icon shows it: 8-bit frames through their 1-bit mask (what a viewer of the
// .ico sees), 32-bit frames with their alpha; clear pixels carry no colour.
Rgba shown(const Frame& f, int x, int y) {
    Rgba c = f.image.at(x, y);
    if (f.bits == 8) c.a = c.a >= 128 ? 255 : 0;
    if (c.a == 0) c = {};
    return c;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& body) {
    putBe32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBe32(out, crc32(typed.data(), typed.size()));
}

// RGBA, 8 bits a channel, in a zlib stream of stored (uncompressed) blocks: the pictures are
// a few KB, and no compressor is needed to write them.
std::vector<std::uint8_t> encodePng(const Frame& f) {
    const int n = f.image.size();
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < n; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < n; ++x) {
            const Rgba c = shown(f, x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t len = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);
        put16(z, static_cast<unsigned>(len));
        put16(z, static_cast<unsigned>(~len & 0xFFFFu));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    putBe32(z, (b << 16) | a);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, static_cast<std::uint32_t>(n));
    putBe32(header, static_cast<std::uint32_t>(n));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", z);
    putChunk(out, "IEND", {});
    return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

struct NamedIcon {
    std::string name;
    std::vector<Frame> frames;
};

void writePngs(const std::string& dir, const std::vector<NamedIcon>& icons) {
    for (const auto& icon : icons)
        for (const auto& f : icon.frames)
            writeFile(dir + "/" + icon.name + "-" + std::to_string(f.image.size()) + ".png", encodePng(f));
}

// One table of {name, size, bytes} for the program to find its pictures by resource name.
void writeEmbedded(const std::string& path, const std::vector<NamedIcon>& icons) {
    std::string out =
        "// Generated by resources/icons/icongen.cpp (--embed): the program's icons as PNG files.\n"
        "#include \"forms/qt/EmbeddedImages.h\"\n\nnamespace {\n";
    std::string table;
    int index = 0;
    for (const auto& icon : icons)
        for (const auto& f : icon.frames) {
            const auto png = encodePng(f);
            const std::string var = "kImage" + std::to_string(index++);
            out += "const unsigned char " + var + "[] = {";
            for (std::size_t i = 0; i < png.size(); ++i)
                out += (i % 20 == 0 ? "\n    " : "") + std::to_string(png[i]) + ",";
            out += "\n};\n";
            table += "    {\"" + icon.name + "\", " + std::to_string(f.image.size()) + ", " + var + ", sizeof " +
                     var + "},\n";
        }
    out += "const forms::qt::EmbeddedImage kImages[] = {\n" + table + "};\n}  // namespace\n\n";
    out += "namespace forms::qt {\nstd::span<const EmbeddedImage> EmbeddedImages() { return kImages; }\n}  // namespace forms::qt\n";
    writeFile(path, std::vector<std::uint8_t>(out.begin(), out.end()));
}

// ---------------------------------------------------------------- pixel art

struct PageColours {
    Rgba outline, fill, fold, text;
};

// A sheet with its top-right corner folded down towards the reader.
void drawPage(Image& img, int x0, int y0, int w, int h, int fold, const PageColours& c,
              int textStep) {
    const int xr = x0 + w - 1;
    const int yb = y0 + h - 1;
    const int xc = xr - fold;
    for (int y = y0; y <= yb; ++y)
        for (int x = x0; x <= xr; ++x) {
            if (x > xc && y < y0 + fold) {
                const int d = (x - xc) - (y - y0);
                if (d > 0) continue;
                img.put(x, y, d == 0 ? c.outline : c.fold);
                continue;
            }
            const bool edge = x == x0 || x == xr || y == y0 || y == yb;
            bool crease = (x == xc && y < y0 + fold) || (y == y0 + fold && x > xc);
            img.put(x, y, edge || crease ? c.outline : c.fill);
        }
    // Lines of "text", the last one short like the end of a paragraph.
    for (int y = y0 + fold + 2; y <= yb - 2; y += textStep) {
        const bool last = y + textStep > yb - 2;
        const int end = last ? x0 + (w - 1) / 2 + 1 : xr - 2;
        for (int x = x0 + 2; x <= end; ++x) img.put(x, y, c.text);
    }
}

const PageColours kGreenPage{rgb(0x1f6b24), rgb(0x5cc35a), rgb(0xc4f0bd), rgb(0x2f8f34)};
const PageColours kRedPage{rgb(0x8a1c1c), rgb(0xe2514a), rgb(0xffc9c2), rgb(0xa92a26)};
const Rgba kCableCore = rgb(0xffd21f);
const Rgba kCableEdge = rgb(0x8a6a00);
const Rgba kCableShade = rgb(0xcf9a00);

// Paints a cable along a list of grid cells: an edge-coloured halo first,
// then the core on top, so the cable outlines itself where it crosses.
void drawCable(Image& img, const std::vector<std::pair<int, int>>& cells, int core, int halo) {
    auto stamp = [&](int from, int to, Rgba colour) {
        for (auto [cx, cy] : cells)
            for (int dy = from; dy <= to; ++dy)
                for (int dx = from; dx <= to; ++dx) img.put(cx + dx, cy + dy, colour);
    };
    stamp(-halo, core - 1 + halo, kCableEdge);
    stamp(0, core - 1, kCableCore);
}

// Too thin for an outline, the small cable gets a shaded lower/right side
// instead, which still sets it off against a white background.
void drawThinCable(Image& img, const std::vector<std::pair<int, int>>& cells) {
    for (auto [cx, cy] : cells)
        for (int d = 0; d < 4; ++d) img.put(cx + d % 2, cy + d / 2, kCableShade);
    for (auto [cx, cy] : cells) img.put(cx, cy, kCableCore);
}

// Cells of an L-shaped path: down from (x, y0) to the corner row y1, then
// right to x1, with the corner rounded off by one diagonal step.
std::vector<std::pair<int, int>> elbow(int x, int y0, int y1, int x1, int round) {
    std::vector<std::pair<int, int>> cells;
    for (int y = y0; y <= y1 - round; ++y) cells.emplace_back(x, y);
    for (int i = 1; i < round; ++i) cells.emplace_back(x + i, y1 - round + i);
    for (int xx = x + round; xx <= x1; ++xx) cells.emplace_back(xx, y1);
    return cells;
}

Image mainIcon32() {
    Image img(32);
    drawCable(img, elbow(7, 19, 26, 19, 3), 2, 1);
    drawPage(img, 1, 1, 13, 18, 5, kGreenPage, 2);
    drawPage(img, 18, 13, 13, 18, 5, kRedPage, 2);
    return img;
}

Image mainIcon16() {
    Image img(16);
    drawThinCable(img, elbow(3, 10, 13, 8, 2));
    drawPage(img, 0, 0, 7, 10, 3, kGreenPage, 2);
    drawPage(img, 9, 6, 7, 10, 3, kRedPage, 2);
    return img;
}

Image badge16() {
    Image img(16);
    const Rgba blue = rgb(0x2f7fe0), blueRim = rgb(0x123f82), blueLight = rgb(0x7fb6f5);
    const Rgba orange = rgb(0xf58a1f), orangeRim = rgb(0x9a4a05), orangeLight = rgb(0xffc27a);
    auto inside = [](int x, int y) {
        const double dx = x + 0.5 - 8.0, dy = y + 0.5 - 8.0;
        return x >= 0 && y >= 0 && x < 16 && y < 16 && dx * dx + dy * dy <= 7.7 * 7.7;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (!inside(x, y)) continue;
            const bool left = x < 8;
            const bool rim = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                             !inside(x, y + 1);
            img.put(x, y, rim ? (left ? blueRim : orangeRim) : (left ? blue : orange));
        }
    // A small gleam near the top of each half gives the badge some volume.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{4, 3}, {5, 3}, {3, 4}, {3, 5}})
        img.put(x, y, blueLight);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{10, 3}, {11, 3}, {12, 4}})
        img.put(x, y, orangeLight);
    return img;
}

// ---------------------------------------------------------------- vector art

struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

Colour hex(unsigned v, double a = 1.0) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, a};
}

Colour mix(const Colour& p, const Colour& q, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
            p.a + (q.a - p.a) * t};
}

using Region = std::function<bool(double, double)>;
using Shade = std::function<Colour(double, double)>;

Shade flat(Colour c) {
    return [c](double, double) { return c; };
}

// Paints hard-edged regions on a grid finer than the target, then averages
// each block of samples into one pixel.
class Canvas {
public:
    Canvas(int size, int samples)
        : size_(size), ss_(samples), buf_(static_cast<std::size_t>(size * size * samples * samples)) {}

    void fill(const Region& region, const Shade& shade) {
        const int n = size_ * ss_;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = (i + 0.5) / ss_, y = (j + 0.5) / ss_;
                if (!region(x, y)) continue;
                const Colour c = shade(x, y);
                Colour& d = buf_[static_cast<std::size_t>(j * n + i)];
                // "over" with premultiplied storage
                d.r = c.r * c.a + d.r * (1 - c.a);
                d.g = c.g * c.a + d.g * (1 - c.a);
                d.b = c.b * c.a + d.b * (1 - c.a);
                d.a = c.a + d.a * (1 - c.a);
            }
    }
    void fill(const Region& region, Colour c) { fill(region, flat(c)); }

    Image resolve() const {
        Image img(size_);
        const int n = size_ * ss_;
        const double count = ss_ * ss_;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                Colour s;
                for (int j = 0; j < ss_; ++j)
                    for (int i = 0; i < ss_; ++i) {
                        const Colour& c = buf_[static_cast<std::size_t>((y * ss_ + j) * n + x * ss_ + i)];
                        s.r += c.r;
                        s.g += c.g;
                        s.b += c.b;
                        s.a += c.a;
                    }
                const double a = s.a / count;
                auto channel = [&](double premul) {
                    return static_cast<std::uint8_t>(std::lround(std::clamp(premul / s.a, 0.0, 1.0) * 255));
                };
                if (s.a <= 0) continue;
                img.put(x, y, {channel(s.r), channel(s.g), channel(s.b),
                               static_cast<std::uint8_t>(std::lround(a * 255))});
            }
        return img;
    }

private:
    int size_, ss_;
    std::vector<Colour> buf_;
};

struct Pt {
    double x, y;
};

Region disc(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Region roundRect(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double dx = std::max({x0 + r - x, 0.0, x - (x1 - r)});
        const double dy = std::max({y0 + r - y, 0.0, y - (y1 - r)});
        return dx * dx + dy * dy <= r * r;
    };
}

Region polygon(std::vector<Pt> pts) {
    return [pts = std::move(pts)](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Pt& a = pts[i];
            const Pt& b = pts[j];
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
}

// Decides a whole pixel by its centre: hard edges where blending would blur
// a shape only a few pixels across.
Region crisp(Region a) {
    return [=](double x, double y) { return a(std::floor(x) + 0.5, std::floor(y) + 0.5); };
}

Region both(Region a, Region b) {
    return [=](double x, double y) { return a(x, y) && b(x, y); };
}

// ---------------------------------------------------------------- the application icon, large

// Everything within halfWidth of a polyline: round caps and joins for free.
Region stroke(std::vector<Pt> pts, double halfWidth) {
    return [pts = std::move(pts), halfWidth](double x, double y) {
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const Pt& a = pts[i];
            const Pt& b = pts[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
            if (ex * ex + ey * ey <= halfWidth * halfWidth) return true;
        }
        return false;
    };
}

Colour colourOf(Rgba c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// The sheet of the pixel-art icon as shapes, on the same 32-unit grid: a page with its
// top-right corner folded down, an outline, lines of "text".
void drawPageShape(Canvas& cv, double u, double x0, double y0, double x1, double y1, double fold,
                   const PageColours& c) {
    auto at = [u](double x, double y) { return Pt{x * u, y * u}; };
    const double rim = 0.8;
    cv.fill(polygon({at(x0, y0), at(x1 - fold, y0), at(x1, y0 + fold), at(x1, y1), at(x0, y1)}),
            colourOf(c.outline));
    // The cut edge runs at 45 degrees: moving it inwards by rim shifts its ends by rim * sqrt 2.
    const double cut = x1 - fold - y0 - rim * std::sqrt(2.0);
    cv.fill(polygon({at(x0 + rim, y0 + rim), at(cut + y0 + rim, y0 + rim), at(x1 - rim, x1 - rim - cut),
                     at(x1 - rim, y1 - rim), at(x0 + rim, y1 - rim)}),
            colourOf(c.fill));
    cv.fill(polygon({at(x1 - fold, y0), at(x1 - fold, y0 + fold), at(x1, y0 + fold)}), colourOf(c.fold));
    cv.fill(stroke({at(x1 - fold, y0), at(x1 - fold, y0 + fold), at(x1, y0 + fold)}, rim / 2 * u),
            colourOf(c.outline));
    cv.fill(stroke({at(x1 - fold, y0), at(x1, y0 + fold)}, rim / 2 * u), colourOf(c.outline));
    for (double y = y0 + fold + 2.5; y <= y1 - 1.5; y += 2) {
        const bool last = y + 2 > y1 - 1.5;
        const double end = last ? (x0 + x1) / 2 : x1 - 2.5;
        cv.fill(stroke({at(x0 + 2.5, y), at(end, y)}, 0.4 * u), colourOf(c.text));
    }
}

// MAINICON's picture for sizes where its 16 and 32 pixel art would be scaled up: the same
// two sheets and cable, drawn as shapes so that their edges stay smooth.
Image mainIconArt(int size) {
    Canvas cv(size, size >= 128 ? 4 : 8);
    const double u = size / 32.0;
    const std::vector<Pt> cable{{8 * u, 19 * u}, {8 * u, 24 * u}, {11 * u, 27 * u}, {21 * u, 27 * u}};
    cv.fill(stroke(cable, 2.0 * u), colourOf(kCableEdge));
    cv.fill(stroke(cable, 1.1 * u), colourOf(kCableCore));
    drawPageShape(cv, u, 1, 1, 14, 19, 5, kGreenPage);
    drawPageShape(cv, u, 18, 13, 31, 31, 5, kRedPage);
    return cv.resolve();
}

// The desktop's icon theme wants the program's icon at several sizes: the pixel art where it
// was drawn for the size, shapes above it.
void writeAppIcons(const std::string& dir) {
    auto write = [&](Image image) {
        const int size = image.size();
        writeFile(dir + "/tessik-" + std::to_string(size) + ".png", encodePng({std::move(image), 32}));
    };
    write(mainIcon16());
    write(mainIcon32());
    for (int size : {48, 128, 256}) write(mainIconArt(size));
}

// Land masses on the globe's face, in units of its radius around its centre.
// Deliberately chunky: at 16 px each has to survive as a few pixels.
const std::vector<std::vector<Pt>> kLands{
    // western continent: a broad north joined by a narrow waist to the south
    {{-0.80, -0.46}, {-0.56, -0.68}, {-0.26, -0.70}, {-0.14, -0.50}, {-0.30, -0.30},
     {-0.42, -0.10}, {-0.26, 0.08}, {-0.14, 0.34}, {-0.26, 0.70}, {-0.40, 0.56},
     {-0.50, 0.24}, {-0.66, 0.02}, {-0.86, -0.16}},
    // eastern continent, wider in the north
    {{0.16, -0.66}, {0.46, -0.78}, {0.78, -0.54}, {0.64, -0.34}, {0.80, -0.12},
     {0.66, 0.26}, {0.46, 0.56}, {0.34, 0.36}, {0.30, 0.08}, {0.16, -0.08},
     {0.30, -0.30}, {0.12, -0.44}},
};

struct GlobeColours {
    Colour outline, seaLight, seaDark, landLight, landDark, gleam;
    Colour standEdge, standLight, standDark;
    Colour plugEdge, plugLight, plugDark, tip;
};

const GlobeColours kGlobeColour{
    hex(0x0e3a78),      hex(0x6db8ff), hex(0x1c5bbd), hex(0x7fdc5a), hex(0x2c8a2a),
    hex(0xffffff, 0.55),
    hex(0x2b2f36),      hex(0x8a929e), hex(0x4d545e),
    hex(0x7a5a00),      hex(0xffe45c), hex(0xf0b400), hex(0xc8ccd2),
};

const GlobeColours kGlobeGrey{
    hex(0x343434),      hex(0x9a9a9a), hex(0x5c5c5c), hex(0xf2f2f2), hex(0xbdbdbd),
    hex(0xffffff, 0.45),
    hex(0x333333),      hex(0x9a9a9a), hex(0x5e5e5e),
    hex(0x505050),      hex(0xdcdcdc), hex(0xb2b2b2), hex(0x8c8c8c),
};

// Where each part of the globe picture sits within one frame size.
struct GlobeLayout {
    int size;
    double cx, cy, r, rim;          // globe
    bool crispLand;
    double neckX0, neckX1, neckY1;  // post from the globe down into the base
    double baseX0, baseY0, baseX1, baseY1, baseR, baseRim;
    double cableY0, cableY1;        // cable from the base to the plug
    double plugX0, plugY0, plugX1, plugY1, plugR, plugRim;
    double tipX1, tipY0, tipY1;     // metal contacts at the plug's far end
};

const GlobeLayout kGlobe32{
    .size = 32, .cx = 15.5, .cy = 11.5, .r = 11.5, .rim = 1.0, .crispLand = false,
    .neckX0 = 13.0, .neckX1 = 18.0, .neckY1 = 27.0,
    .baseX0 = 5.0, .baseY0 = 25.0, .baseX1 = 24.0, .baseY1 = 31.0, .baseR = 1.5, .baseRim = 1.0,
    .cableY0 = 27.0, .cableY1 = 29.0,
    .plugX0 = 25.0, .plugY0 = 24.0, .plugX1 = 30.0, .plugY1 = 32.0, .plugR = 1.0, .plugRim = 1.0,
    .tipX1 = 32.0, .tipY0 = 25.0, .tipY1 = 31.0,
};
const GlobeLayout kGlobe16{
    .size = 16, .cx = 7.5, .cy = 6.5, .r = 6.5, .rim = 1.0, .crispLand = true,
    .neckX0 = 6.0, .neckX1 = 9.0, .neckY1 = 14.0,
    .baseX0 = 1.0, .baseY0 = 13.0, .baseX1 = 11.0, .baseY1 = 16.0, .baseR = 0.5, .baseRim = 1.0,
    .cableY0 = 14.0, .cableY1 = 15.0,
    .plugX0 = 11.0, .plugY0 = 11.0, .plugX1 = 15.0, .plugY1 = 16.0, .plugR = 0.5, .plugRim = 1.0,
    .tipX1 = 16.0, .tipY0 = 12.0, .tipY1 = 15.0,
};

Image globe(const GlobeLayout& L, const GlobeColours& C) {
    Canvas cv(L.size, 16);
    auto vertical = [](Colour top, Colour bottom, double y0, double y1) -> Shade {
        return [=](double, double y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
    };

    // Stand: a post into a flat base, with a cable out to a plug on the right.
    cv.fill(roundRect(L.neckX0, L.cy, L.neckX1, L.neckY1, 0), C.standEdge);
    cv.fill(roundRect(L.neckX0 + L.baseRim * 0.8, L.cy, L.neckX1 - L.baseRim * 0.8, L.neckY1, 0),
            C.standLight);
    cv.fill(roundRect(L.baseX1 - 1, L.cableY0, L.plugX0 + 1, L.cableY1, 0), C.standEdge);
    cv.fill(roundRect(L.baseX0, L.baseY0, L.baseX1, L.baseY1, L.baseR), C.standEdge);
    cv.fill(roundRect(L.baseX0 + L.baseRim, L.baseY0 + L.baseRim, L.baseX1 - L.baseRim,
                      L.baseY1 - L.baseRim, std::max(0.0, L.baseR - L.baseRim)),
            vertical(C.standLight, C.standDark, L.baseY0, L.baseY1));

    cv.fill(roundRect(L.plugX1 - 1, L.tipY0, L.tipX1, L.tipY1, 0), C.plugEdge);
    cv.fill(roundRect(L.plugX1 - 1, L.tipY0 + 1, L.tipX1 - 1, L.tipY1 - 1, 0), C.tip);
    cv.fill(roundRect(L.plugX0, L.plugY0, L.plugX1, L.plugY1, L.plugR), C.plugEdge);
    cv.fill(roundRect(L.plugX0 + L.plugRim, L.plugY0 + L.plugRim, L.plugX1 - L.plugRim,
                      L.plugY1 - L.plugRim, std::max(0.0, L.plugR - L.plugRim)),
            vertical(C.plugLight, C.plugDark, L.plugY0, L.plugY1));

    // Globe: lit from the top left, land shaded the same way as the sea.
    const double lx = L.cx - 0.4 * L.r, ly = L.cy - 0.45 * L.r;
    auto lit = [=](Colour light, Colour dark) -> Shade {
        return [=](double x, double y) {
            const double d = std::hypot(x - lx, y - ly) / (1.45 * L.r);
            return mix(light, dark, d);
        };
    };
    cv.fill(disc(L.cx, L.cy, L.r), C.outline);
    const Region face = disc(L.cx, L.cy, L.r - L.rim);
    cv.fill(face, lit(C.seaLight, C.seaDark));
    for (const auto& land : kLands) {
        std::vector<Pt> pts;
        for (const Pt& p : land) pts.push_back({L.cx + p.x * L.r, L.cy + p.y * L.r});
        const Region shape = L.crispLand ? crisp(polygon(pts)) : polygon(pts);
        cv.fill(both(face, shape), lit(C.landLight, C.landDark));
    }
    const double g = L.r;
    cv.fill(both(face, [=](double x, double y) {
                const double u = (x - (L.cx - 0.42 * g)) / (0.30 * g);
                const double v = (y - (L.cy - 0.52 * g)) / (0.17 * g);
                return u * u + v * v <= 1.0;
            }),
            C.gleam);
    return cv.resolve();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (argc != 2 && mode != "--png" && mode != "--embed" && mode != "--app-icons") {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR | --png OUTPUT_DIR | --embed FILE.cpp | --app-icons OUTPUT_DIR\n",
                     argv[0]);
        return 2;
    }
    const std::string target = argv[argc - 1];
    try {
        if (mode == "--app-icons") {
            writeAppIcons(target);
            return 0;
        }
        const std::vector<NamedIcon> icons{
            {"MAINICON", {{mainIcon32(), 8}, {mainIcon16(), 8}}},
            {"TRAYICON_TESSIK", {{badge16(), 8}}},
            {"TRAYICON_CONNECT", {{globe(kGlobe32, kGlobeColour), 32}, {globe(kGlobe16, kGlobeColour), 32}}},
            {"TRAYICON_DISCONNECT", {{globe(kGlobe32, kGlobeGrey), 32}, {globe(kGlobe16, kGlobeGrey), 32}}},
        };
        if (mode == "--png") {
            writePngs(target, icons);
        } else if (mode == "--embed") {
            writeEmbedded(target, icons);
        } else {
            for (const auto& icon : icons) writeIco(target + "/" + icon.name + ".ico", icon.frames);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "icongen: %s\n", e.what());
        return 1;
    }
    return 0;
}
