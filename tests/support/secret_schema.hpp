#pragma once
// For tests that write credential-store items as another program would: a libsecret schema with
// the entry's two attributes under any schema name. Include only where libsecret is linked.
#include <libsecret/secret.h>

namespace vn::test {

inline SecretSchema entry_schema(const char* name) {
    return {name,
            SECRET_SCHEMA_NONE,
            {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr};
}

}  // namespace vn::test
