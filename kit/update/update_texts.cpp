/*
 * Turns the updater's phase, the interface language and byte counts into what is shown: texts,
 * icons, tones and the footer button. The catalogue rows are folded during compilation into one
 * UpdateTexts per language, so choosing a language at run time is an array lookup. The functions
 * at the end map an UpdatePhase to its header, menu icon and footer action; they keep no state,
 * and the action is only returned, to be carried out elsewhere.
 */
#include "kit/update/update_texts.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "kit/tessel/i18n/window_language.hpp"

namespace mln::update {
namespace {

// One row per field with its text in every language (en, zh-CN, zh-Hant,
// ja, ko, de, fr, es, pt, ru).
// clang-format off
constexpr tessel::CatalogRow rows[] = {
    {"update.title", {"Software Update", "软件更新", "軟體更新", "ソフトウェア更新", "소프트웨어 업데이트", "Softwareupdate", "Mises à jour", "Actualizaciones", "Atualizações", "Обновление программы"}},
    {"update.auto_check", {"Automatically check for updates", "自动检查更新", "自動檢查更新", "更新を自動的に確認", "자동으로 업데이트 확인", "Automatisch nach Updates suchen", "Rechercher automatiquement les mises à jour", "Buscar actualizaciones automáticamente", "Verificar atualizações automaticamente", "Автоматически проверять обновления"}},
    {"update.check", {"Check for updates", "检查更新", "檢查更新", "更新を確認", "업데이트 확인", "Nach Updates suchen", "Rechercher une mise à jour", "Buscar actualizaciones", "Verificar atualizações", "Проверить обновления"}},
    {"update.checking", {"Checking…", "正在检查…", "正在檢查…", "確認中…", "확인 중…", "Suche läuft…", "Recherche en cours…", "Buscando…", "Verificando…", "Проверка…"}},
    {"update.up_to_date", {"You are up to date", "已是最新版本", "已是最新版本", "最新バージョンです", "최신 버전입니다", "Die Version ist aktuell", "Votre version est à jour", "La versión está actualizada", "A versão está atualizada", "Установлена актуальная версия"}},
    {"update.new_version", {"New version", "可更新到", "可更新至", "新しいバージョン", "새 버전", "Neue Version", "Nouvelle version", "Nueva versión", "Nova versão", "Новая версия"}},
    {"update.download", {"Download update", "下载更新", "下載更新", "更新をダウンロード", "업데이트 다운로드", "Update laden", "Télécharger la mise à jour", "Descargar actualización", "Baixar atualização", "Скачать обновление"}},
    {"update.downloading", {"Downloading", "正在下载", "正在下載", "ダウンロード中", "다운로드 중", "Download läuft", "Téléchargement", "Descargando", "Baixando", "Загрузка"}},
    {"update.show_installer", {"Show downloaded installer", "显示已下载的安装包", "顯示已下載的安裝程式", "ダウンロード済みのファイルを表示", "다운로드한 설치 파일 보기", "Geladene Installationsdatei anzeigen", "Afficher le programme téléchargé", "Mostrar el instalador descargado", "Mostrar o instalador baixado", "Показать загруженный установщик"}},
    {"update.install", {"Install update", "安装更新", "安裝更新", "更新をインストール", "업데이트 설치", "Update installieren", "Installer la mise à jour", "Instalar actualización", "Instalar atualização", "Установить обновление"}},
    {"update.preparing", {"Preparing installation…", "正在准备安装…", "正在準備安裝…", "インストールの準備中…", "설치 준비 중…", "Installation wird vorbereitet…", "Préparation de l’installation…", "Preparando la instalación…", "Preparando a instalação…", "Подготовка к установке…"}},
    {"update.ready", {"Update ready. Save your work, quit the app normally, then reopen it.", "更新已准备好。请保存工作，正常退出应用后再打开。", "更新已準備就緒。請儲存工作，正常結束應用程式後重新開啟。", "更新の準備ができました。作業を保存し、アプリを終了して開き直してください。", "업데이트가 준비되었습니다. 작업을 저장하고 앱을 종료한 후 다시 여세요.", "Update bereit. Arbeit speichern, App beenden und erneut öffnen.", "Mise à jour prête. Enregistrez votre travail, quittez puis rouvrez l’application.", "Actualización lista. Guarda tu trabajo, cierra la aplicación y vuelve a abrirla.", "Atualização pronta. Salve seu trabalho, feche e reabra o aplicativo.", "Обновление готово. Сохраните работу, закройте и снова откройте приложение."}},
    {"update.incomplete", {"Update did not complete", "更新未完成", "更新未完成", "更新できませんでした", "업데이트를 완료할 수 없습니다", "Update fehlgeschlagen", "Échec de la mise à jour", "No se pudo actualizar", "Falha na atualização", "Не удалось обновить"}},
};
// clang-format on

constexpr tessel::CatalogTables update_tables{rows};

// Ties each catalogue key to the member that receives its text. A new text needs a member in
// UpdateTexts, a row above with its ten translations in the same language order, an entry here and
// a larger array count.
constexpr std::array<tessel::RecordField<UpdateTexts>, 13> fields = {{
    {"update.title", &UpdateTexts::title},
    {"update.auto_check", &UpdateTexts::auto_check},
    {"update.check", &UpdateTexts::check},
    {"update.checking", &UpdateTexts::checking},
    {"update.up_to_date", &UpdateTexts::up_to_date},
    {"update.new_version", &UpdateTexts::new_version},
    {"update.download", &UpdateTexts::download},
    {"update.downloading", &UpdateTexts::downloading},
    {"update.show_installer", &UpdateTexts::show_installer},
    {"update.install", &UpdateTexts::install},
    {"update.preparing", &UpdateTexts::preparing},
    {"update.ready", &UpdateTexts::ready},
    {"update.incomplete", &UpdateTexts::incomplete},
}};

// Indexed by the numeric value of tessel::Language. Being constexpr, it must be computable by the
// compiler, so a failure while building it stops the build instead of showing at run time. It has
// static storage, so the references handed out below stay valid while the program runs.
constexpr std::array<UpdateTexts, tessel::language_count> texts_by_language =
    tessel::catalog_records(update_tables, fields);

}  // namespace

const UpdateTexts& update_texts_for(std::optional<tessel::Language> language) noexcept {
  // No language means English.
  const auto index = static_cast<std::size_t>(language.value_or(tessel::Language::En));
  // A value outside the table falls back to entry 0 instead of reading past the end. A negative
  // one is caught too, as the cast to size_t makes it huge.
  return texts_by_language[index < texts_by_language.size() ? index : 0];
}

// Asks the context for the language on each call and keeps nothing, so a caller that fetches the
// texts anew for each pass follows a language change.
const UpdateTexts& update_texts(const tessel::Context& ctx) noexcept {
  return update_texts_for(tessel::active_ui_language(ctx));
}

// Decimal megabytes with one digit: 52428800 bytes give "52.4 MB", not 50.0, and 40000 bytes give
// "0.0 MB".
std::string megabytes_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

// Both numbers are rounded separately, so 12345678 of 50000000 reads "12.3 / 50.0 MB", and
// 49960000 already reads "50.0 / 50.0 MB" with bytes still to come. Use the counts or the phase,
// not this text, to tell whether a download is complete.
std::string download_progress_text(std::uint64_t received, std::uint64_t total) {
  return fmt::format("{:.1f} / {:.1f} MB", static_cast<double>(received) / 1'000'000.0,
                     static_cast<double>(total) / 1'000'000.0);
}

float download_fraction(std::uint64_t received, std::uint64_t total) noexcept {
  // Has to precede the next test, which would turn 0 of 0 into a full bar; it also keeps the
  // division below from a zero divisor.
  if (total == 0) return 0.0f;
  // Caps the result at 1 when more than the total is reported. Below that the quotient is taken in
  // double and narrowed last: 25000000 of 100000000 gives 0.25.
  if (received >= total) return 1.0f;
  return static_cast<float>(static_cast<double>(received) / static_cast<double>(total));
}

// The "v" is added unconditionally, so pass the bare version: "1.2.0" gives "v1.2.0".
std::string version_label(std::string_view version) { return fmt::format("v{}", version); }

PhaseHeader update_phase_header(const UpdatePhase& phase) noexcept {
  using enum tessel::NoticeTone;
  // Ordered as the alternatives of UpdatePhase, because the variant's index picks the entry:
  // Available is 3 and gets the download icon, Error is 8 and gets the alert in the error tone,
  // Incomplete is 9 and gets the same icon as a warning. A phase inserted or moved in the variant
  // needs the same change here, or later phases show a neighbour's header.
  constexpr std::array<PhaseHeader, 10> headers = {{
      {icon_update, Info}, {icon_update, Info}, {icon_check_circle, Success}, {icon_download, Info},
      {icon_download, Info}, {icon_download, Info}, {icon_download, Info}, {icon_check_circle, Success},
      {icon_alert, Error}, {icon_alert, Warning},
  }};
  return headers[phase.index()];
}

// The download icon marks the two phases that wait for the user to go on, with a release to fetch
// or a file to install. The others, Downloading included, keep the refresh icon.
std::uint16_t update_menu_icon(const UpdatePhase& phase) noexcept {
  return std::holds_alternative<phase::Available>(phase) || std::holds_alternative<phase::Ready>(phase)
             ? icon_download
             : icon_refresh;
}

// At most one button per phase. The action holds its own copies of the download and path, so it
// stays usable after the controller has replaced the phase it came from.
std::optional<FooterAction> update_footer_action(const UpdatePhase& p, const UpdateTexts& texts) {
  if (const auto* a = std::get_if<phase::Available>(&p)) {
    return FooterAction{texts.download, icon_download, dialog_action::StartDownload{a->download}};
  }
  if (const auto* r = std::get_if<phase::Ready>(&p)) {
    // Ready's `error` is not consulted, so after a failed installation the same button offers
    // another try with the same file.
    return FooterAction{texts.install, icon_download, dialog_action::StartInstall{r->download, r->path}};
  }
  if (std::holds_alternative<phase::Idle>(p) || std::holds_alternative<phase::UpToDate>(p) ||
      std::holds_alternative<phase::Error>(p) || std::holds_alternative<phase::Incomplete>(p)) {
    // Error and Incomplete lead back to a new check and do not resume with an earlier download
    // record.
    return FooterAction{texts.check, icon_refresh, dialog_action::CheckNow{}};
  }
  // Checking, Downloading, Preparing and Done get no button, so the footer cannot start a second
  // operation during the first three.
  return std::nullopt;
}

}  // namespace mln::update
