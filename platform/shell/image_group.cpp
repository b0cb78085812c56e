// The "image" group: images made from RGBA data, encoded bytes or a file, kept as resources.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {
namespace {

std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const Invoke& c,
                                                                std::string_view key) {
    // A raw body is the data itself, so `key` and the JSON arguments are not consulted.
    if (c.raw) return *c.raw;
    const Json* v = member(c.args, key);
    if (!v || !v->is_array()) return std::unexpected(invalid_member(key));
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (auto& b : *v) {
        // The JSON reader makes an integer unsigned only when it has no minus sign, so -1 and 1.0
        // fail the first test; 255 is accepted and 256 is not.
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
            return std::unexpected("invalid byte in `" + std::string(key) + "`");
        out.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    }
    return out;
}

// Every image is kept as 8-bit RGBA so "rgba" answers one layout.
GObjectPtr<GdkPixbuf> as_rgba(GdkPixbuf* p) {
    // An image that already has alpha gains a reference instead of a copy. Otherwise a new image
    // is made with opaque alpha, and FALSE means no colour is turned transparent.
    if (gdk_pixbuf_get_has_alpha(p)) return GObjectPtr<GdkPixbuf>::ref(p);
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
}

// Takes over the image's reference and files it in the application's table under a fresh number
// from next_rid. That number is the answer the page later passes as "rid".
Json add_image(Invoke& c, GObjectPtr<GdkPixbuf> p) {
    auto& app = *c.app.core();
    long long rid = app.next_rid++;
    app.images.emplace(rid, std::move(p));
    return Json(rid);
}

// A command on the image its "rid" names.
GroupCommand on_image(std::function<Answer(GdkPixbuf*)> fn) {
    // The image is looked up when the command runs, not when it is registered. `fn` gets a
    // borrowed pointer, so it must take its own reference to keep the image beyond the call.
    return answer([fn = std::move(fn)](Invoke& c) -> Answer {
        auto rid = integer_member(c.args, "rid");
        if (!rid) return std::unexpected(rid.error());
        auto& images = c.app.core()->images;
        auto it = images.find(*rid);
        if (it == images.end()) return std::unexpected(std::string("resource not found"));
        return fn(it->second.get());
    });
}

}  // namespace

Group image_group() {
    Group g;
    g["new"] = answer([](Invoke& c) -> Answer {
        auto bytes = bytes_arg(c, "rgba");
        if (!bytes) return std::unexpected(bytes.error());
        const Json* w = member(c.args, "width");
        const Json* h = member(c.args, "height");
        if (!w || !h || !w->is_number_unsigned() || !h->is_number_unsigned())
            return std::unexpected(std::string("missing or invalid `width` or `height`"));
        auto width = w->get<unsigned long long>(), height = h->get<unsigned long long>();
        // The limits are tested before the product is formed, so it stays at or below 16384 *
        // 16384 * 4 = 1073741824 and the casts to int below keep their values. A 2 by 3 image
        // needs exactly 24 bytes.
        if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
            bytes->size() != width * height * 4) {
            return std::unexpected(std::string("the RGBA data does not match the size"));
        }
        // g_bytes_new copies the data, because `bytes` ends with this call while the image lives
        // on. The pixbuf holds its own reference, so ours is released right after.
        GBytes* b = g_bytes_new(bytes->data(), bytes->size());
        // The row stride is width * 4: the page's rows come without padding.
        auto p = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                      static_cast<int>(height), static_cast<int>(width * 4)));
        g_bytes_unref(b);
        return add_image(c, std::move(p));
    });
    g["from_bytes"] = answer([](Invoke& c) -> Answer {
        auto bytes = bytes_arg(c, "bytes");
        if (!bytes) return std::unexpected(bytes.error());
        auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
        GErrorPtr err;
        // Closing is needed even after all bytes were written, since it finishes decoding and may
        // report a truncated image. A failed write closes the loader itself, so the second call is
        // then skipped.
        if (!gdk_pixbuf_loader_write(loader.get(), bytes->data(), bytes->size(), err.out()) ||
            !gdk_pixbuf_loader_close(loader.get(), err.out())) {
            return std::unexpected("cannot read the image: " + err.message());
        }
        // The loader owns this pixbuf; as_rgba takes a reference or makes a new image, so the
        // result outlives the loader.
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (!p) return std::unexpected(std::string("cannot read the image"));
        return add_image(c, as_rgba(p));
    });
    g["from_path"] = answer([](Invoke& c) -> Answer {
        auto path = text_member(c.args, "path");
        if (!path) return std::unexpected(path.error());
        GErrorPtr err;
        auto p = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path->c_str(), err.out()));
        if (!p) return std::unexpected("cannot read the image: " + err.message());
        return add_image(c, as_rgba(p.get()));
    });
    // Answers one flat array of numbers, row by row from the top: a 2 by 3 image gives 24 entries.
    g["rgba"] = on_image([](GdkPixbuf* p) -> Answer {
        int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p),
            stride = gdk_pixbuf_get_rowstride(p);
        // Reading through the read-only accessor avoids the private copy that the writable one
        // makes of an image built from GBytes.
        const guint8* px = gdk_pixbuf_read_pixels(p);
        Json out = Json::array();
        for (int y = 0; y < h; ++y) {
            // Rows start `stride` bytes apart, which may exceed w * 4; stopping at w * 4 leaves
            // row padding out of the answer.
            for (int x = 0; x < w * 4; ++x) out.push_back(px[y * stride + x]);
        }
        return out;
    });
    g["size"] = on_image([](GdkPixbuf* p) -> Answer {
        return Json{{"width", gdk_pixbuf_get_width(p)}, {"height", gdk_pixbuf_get_height(p)}};
    });
    return g;
}

}  // namespace vn::shell::detail
