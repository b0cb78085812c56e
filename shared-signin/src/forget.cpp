#include "shared-signin/src/forget.hpp"

#include <fcntl.h>

#include "platform/os/private_dir.hpp"
#include "shared-signin/src/store/clock.hpp"
#include "shared-signin/src/store/device_lock.hpp"
#include "shared-signin/src/store/marker.hpp"
#include "shared-signin/src/store/record_store.hpp"

namespace vn::signin {

namespace {

void write_marker(const std::filesystem::path& dir) {
    auto dirfd = os::open_private_dir(dir, true);
    if (!dirfd) return;
    const std::int64_t now = now_ms();
    const std::int64_t previous = read_signed_out_at(dir);
    const std::int64_t value = next_marker_value(now, previous);
    auto fd = os::open_private_file(dirfd->get(), kMarkerFileName, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) return;
    (void)os::write_all(fd->get(), std::to_string(value) + "\n");
}

}  // namespace

std::expected<bool, SigninError> forget_everywhere(SigninContext& ctx) {
    auto lock = acquire_device_lock(ctx.dir, ctx.lock_timeout);
    if (!lock) return std::unexpected(SigninError::busy());

    auto loaded = load_shared_record(ctx.service, ctx.account);
    if (!loaded) {
        release_device_lock(*lock);
        return std::unexpected(SigninError::no_vault());
    }
    const bool had_record = loaded->has_value();
    if (had_record) request_logout(ctx.client, (*loaded)->refresh_token);

    if (!delete_shared_record(ctx.service, ctx.account)) {
        release_device_lock(*lock);
        return std::unexpected(SigninError::no_vault());
    }
    write_marker(ctx.dir);
    release_device_lock(*lock);
    return had_record;
}

}  // namespace vn::signin
