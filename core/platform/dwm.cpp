#include "core/platform/dwm.h"

namespace kz::Dwm {

std::array<Attribute, 3> TitleBarAttributes(bool light) {
    // Caption #050506 / #F4F4F6 and border #34343C / #DADAE0, as 0x00BBGGRR.
    return {{
        {kUseImmersiveDarkMode, light ? 0u : 1u},
        {kCaptionColor, light ? 0xF6F4F4u : 0x060505u},
        {kBorderColor, light ? 0xE0DADAu : 0x3C3434u},
    }};
}

}  // namespace kz::Dwm
