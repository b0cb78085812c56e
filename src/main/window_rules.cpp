#include "src/main/window_rules.hpp"

namespace vn::app {

double clamp_size(std::optional<double> value, const SizeRule& rule) {
    double v = value.value_or(rule.default_value);
    if (v < rule.lower) v = rule.lower;
    if (v > rule.upper) v = rule.upper;
    return v;
}

std::string clean_window_label(const std::optional<std::string>& label) {
    std::string out;
    for (char c : label.value_or(std::string(kDefaultPanelLabel))) {
        if (out.size() == kMaxLabelLength) break;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
        if (keep) out.push_back(c);
    }
    if (out.empty()) return std::string(kDefaultPanelLabel);
    return out;
}

std::string default_window_title(const std::optional<std::string>& title) {
    return title ? *title : std::string(kDefaultWindowTitle);
}

}  // namespace vn::app
