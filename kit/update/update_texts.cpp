#include "kit/update/update_texts.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "kit/tessel/i18n/window_language.hpp"

namespace mln::update {
namespace {

// In the order of tessel::Language.
constexpr std::array<UpdateTexts, tessel::language_count> texts_by_language = {{
    // en
    {"Software Update", "Automatically check for updates", "Check for updates", "Checking…", "You are up to date", "New version", "Download update", "Downloading", "Show downloaded installer", "Install update", "Preparing installation…", "Update ready. Save your work, quit the app normally, then reopen it.", "Update did not complete"},
    // zh-CN
    {"软件更新", "自动检查更新", "检查更新", "正在检查…", "已是最新版本", "可更新到", "下载更新", "正在下载", "显示已下载的安装包", "安装更新", "正在准备安装…", "更新已准备好。请保存工作，正常退出应用后再打开。", "更新未完成"},
    // zh-Hant
    {"軟體更新", "自動檢查更新", "檢查更新", "正在檢查…", "已是最新版本", "可更新至", "下載更新", "正在下載", "顯示已下載的安裝程式", "安裝更新", "正在準備安裝…", "更新已準備就緒。請儲存工作，正常結束應用程式後重新開啟。", "更新未完成"},
    // ja
    {"ソフトウェア更新", "更新を自動的に確認", "更新を確認", "確認中…", "最新バージョンです", "新しいバージョン", "更新をダウンロード", "ダウンロード中", "ダウンロード済みのファイルを表示", "更新をインストール", "インストールの準備中…", "更新の準備ができました。作業を保存し、アプリを終了して開き直してください。", "更新できませんでした"},
    // ko
    {"소프트웨어 업데이트", "자동으로 업데이트 확인", "업데이트 확인", "확인 중…", "최신 버전입니다", "새 버전", "업데이트 다운로드", "다운로드 중", "다운로드한 설치 파일 보기", "업데이트 설치", "설치 준비 중…", "업데이트가 준비되었습니다. 작업을 저장하고 앱을 종료한 후 다시 여세요.", "업데이트를 완료할 수 없습니다"},
    // de
    {"Softwareupdate", "Automatisch nach Updates suchen", "Nach Updates suchen", "Suche läuft…", "Die Version ist aktuell", "Neue Version", "Update laden", "Download läuft", "Geladene Installationsdatei anzeigen", "Update installieren", "Installation wird vorbereitet…", "Update bereit. Arbeit speichern, App beenden und erneut öffnen.", "Update fehlgeschlagen"},
    // fr
    {"Mises à jour", "Rechercher automatiquement les mises à jour", "Rechercher une mise à jour", "Recherche en cours…", "Votre version est à jour", "Nouvelle version", "Télécharger la mise à jour", "Téléchargement", "Afficher le programme téléchargé", "Installer la mise à jour", "Préparation de l’installation…", "Mise à jour prête. Enregistrez votre travail, quittez puis rouvrez l’application.", "Échec de la mise à jour"},
    // es
    {"Actualizaciones", "Buscar actualizaciones automáticamente", "Buscar actualizaciones", "Buscando…", "La versión está actualizada", "Nueva versión", "Descargar actualización", "Descargando", "Mostrar el instalador descargado", "Instalar actualización", "Preparando la instalación…", "Actualización lista. Guarda tu trabajo, cierra la aplicación y vuelve a abrirla.", "No se pudo actualizar"},
    // pt
    {"Atualizações", "Verificar atualizações automaticamente", "Verificar atualizações", "Verificando…", "A versão está atualizada", "Nova versão", "Baixar atualização", "Baixando", "Mostrar o instalador baixado", "Instalar atualização", "Preparando a instalação…", "Atualização pronta. Salve seu trabalho, feche e reabra o aplicativo.", "Falha na atualização"},
    // ru
    {"Обновление программы", "Автоматически проверять обновления", "Проверить обновления", "Проверка…", "Установлена актуальная версия", "Новая версия", "Скачать обновление", "Загрузка", "Показать загруженный установщик", "Установить обновление", "Подготовка к установке…", "Обновление готово. Сохраните работу, закройте и снова откройте приложение.", "Не удалось обновить"},
}};

}  // namespace

const UpdateTexts& update_texts_for(std::optional<tessel::Language> language) noexcept {
  const auto index = static_cast<std::size_t>(language.value_or(tessel::Language::En));
  return texts_by_language[index < texts_by_language.size() ? index : 0];
}

const UpdateTexts& update_texts(const tessel::Context& ctx) noexcept {
  return update_texts_for(tessel::active_ui_language(ctx));
}

std::string megabytes_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

std::string download_progress_text(std::uint64_t received, std::uint64_t total) {
  return fmt::format("{:.1f} / {:.1f} MB", static_cast<double>(received) / 1'000'000.0,
                     static_cast<double>(total) / 1'000'000.0);
}

float download_fraction(std::uint64_t received, std::uint64_t total) noexcept {
  if (total == 0) return 0.0f;
  if (received >= total) return 1.0f;
  return static_cast<float>(static_cast<double>(received) / static_cast<double>(total));
}

std::string version_label(std::string_view version) { return fmt::format("v{}", version); }

PhaseHeader update_phase_header(const UpdatePhase& phase) noexcept {
  constexpr std::array<PhaseHeader, 10> headers = {{
      {icon_update, 1}, {icon_update, 1}, {icon_check_circle, 2}, {icon_download, 1}, {icon_download, 1},
      {icon_download, 1}, {icon_download, 1}, {icon_check_circle, 2}, {icon_alert, 4}, {icon_alert, 3},
  }};
  return headers[phase.index()];
}

std::uint16_t update_menu_icon(const UpdatePhase& phase) noexcept {
  return std::holds_alternative<phase::Available>(phase) || std::holds_alternative<phase::Ready>(phase)
             ? icon_download
             : icon_refresh;
}

std::optional<FooterAction> update_footer_action(const UpdatePhase& p, const UpdateTexts& texts) {
  if (const auto* a = std::get_if<phase::Available>(&p)) {
    return FooterAction{texts.download, icon_download, dialog_action::StartDownload{a->download}};
  }
  if (const auto* r = std::get_if<phase::Ready>(&p)) {
    return FooterAction{texts.install, icon_download, dialog_action::StartInstall{r->download, r->path}};
  }
  if (std::holds_alternative<phase::Idle>(p) || std::holds_alternative<phase::UpToDate>(p) ||
      std::holds_alternative<phase::Error>(p) || std::holds_alternative<phase::Incomplete>(p)) {
    return FooterAction{texts.check, icon_refresh, dialog_action::CheckNow{}};
  }
  return std::nullopt;
}

}  // namespace mln::update
