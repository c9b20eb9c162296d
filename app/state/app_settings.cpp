/*
 * Pairs each application locale with the kit's language by name, because a numeric cast would swap
 * Spanish and French.
 */
#include "app/state/app_settings.hpp"

namespace mln::app {

tessel::Language kit_language(AppLocale locale) noexcept {
  using tessel::Language;
  switch (locale) {
    case AppLocale::En: return Language::En;
    case AppLocale::ZhHans: return Language::ZhCn;
    case AppLocale::ZhHant: return Language::ZhHant;
    case AppLocale::Ja: return Language::Ja;
    case AppLocale::Ko: return Language::Ko;
    case AppLocale::De: return Language::De;
    case AppLocale::Es: return Language::Es;
    case AppLocale::Fr: return Language::Fr;
    case AppLocale::Pt: return Language::Pt;
    case AppLocale::Ru: return Language::Ru;
  }
  // Reached only by a value that matches no enumerator, such as an out-of-range byte cast to the
  // enum.
  return Language::En;
}

}  // namespace mln::app
