#include "kit/tessel/dialogs/texts.hpp"

#include "kit/tessel/i18n/window_language.hpp"

namespace tessel {
namespace {

// The same line in every language.
constexpr std::string_view copyright = "© 2026 The Marrowline developers";

// Records are written slot by slot in field order; a comment marks every tenth slot.
constexpr DialogTexts en{
    // 0
    "Close", "Cancel", "Confirm", "Save", "Discard", "Copy", "Copied", "Retry", "Clear", "Search…",
    // 10
    "No matching results", "Open Folder", "Reveal Logs", "Don’t ask again", "About {product}", "Version", "Build",
    "Platform", "Official Direct Release", "Copy Info",
    // 20
    "Notices", "Shortcuts", "Website", "Privacy Policy", copyright, "Save changes before closing {product}?",
    "Save changes before opening another file?", "Save changes before starting a new document?",
    "Save changes before switching to “{target}”?",
    "Your edits will be permanently lost if you continue without saving.",
    // 30
    "This workspace has unsaved edits. Continuing will discard them permanently.", "Save & Close",
    "Save & Continue", "Save As…", "Discard Changes", "Keep Editing", "Saving changes…", "Unsaved", "RECENT",
    "Clear",
    // 40
    "Try Sample", "Start Blank", "Show on launch", "Drop files anywhere on the workspace to open directly.",
    "Keyboard Shortcuts", "Quick reference for transport, editing, and navigation", "Filter shortcuts or keys…",
    "No shortcuts match “{query}”.", "Elapsed", "Cancelling…",
    // 50
    "Working…", "Open-Source & Third-Party Notices", "Licenses and attributions included with this software",
    "Filter licenses or libraries…", "Copy Notices", "Please enter a name.", "Maximum length is {max} characters.",
    "Delete permanently?", "Delete", "Replace existing item?",
    // 60
    "Replace", "Reset to defaults?", "Reset", "Clear current content?", "Clear", "Type “{token}” to confirm",
    "Something went wrong", "Technical Details", "Copy Diagnostics"};

constexpr DialogTexts zh_cn{
    // 0
    "关闭", "取消", "确认", "保存", "放弃", "复制", "已复制", "重试", "清空", "搜索…",
    // 10
    "没有匹配结果", "打开目录", "显示日志", "不再询问", "关于 {product}", "版本", "发行渠道", "运行平台",
    "官方直装发行版", "复制版本信息",
    // 20
    "开源许可声明", "快捷键", "官方网站", "隐私政策", copyright, "关闭 {product} 前是否保存更改？",
    "打开其他文件前是否保存当前更改？", "新建文档前是否保存当前更改？", "切换到“{target}”前是否保存更改？",
    "如果不保存直接继续，当前未保存的修改将会永久丢失。",
    // 30
    "当前工作区有未保存的修改。继续操作将会永久放弃这些更改。", "保存并关闭", "保存并继续", "另存为…", "放弃更改",
    "继续编辑", "正在保存更改…", "未保存", "最近使用", "清空",
    // 40
    "试用示例", "新建空白", "启动时显示", "将文件拖放到工作区任意位置即可直接打开。", "快捷键速查",
    "播放控制、编辑与视图导航快捷键一览", "搜索功能或按键…", "未找到包含“{query}”的快捷键。", "已用时间", "正在取消…",
    // 50
    "正在处理…", "开源与第三方声明", "本软件包含的许可证与署名信息", "筛选许可证或库…", "复制声明", "请输入名称。",
    "最多 {max} 个字符。", "要永久删除吗？", "删除", "要替换现有项目吗？",
    // 60
    "替换", "要恢复默认设置吗？", "恢复默认", "要清除当前内容吗？", "清除", "输入“{token}”以确认", "出现了问题",
    "技术详情", "复制诊断信息"};

constexpr DialogTexts zh_hant{
    // 0
    "關閉", "取消", "確認", "儲存", "捨棄", "複製", "已複製", "重試", "清除", "搜尋…",
    // 10
    "找不到相符結果", "開啟資料夾", "顯示記錄檔", "不再詢問", "關於 {product}", "版本", "發行管道", "執行平台",
    "官方直裝發行版", "複製版本資訊",
    // 20
    "開源授權聲明", "快捷鍵", "官方網站", "隱私權政策", copyright, "關閉 {product} 前是否儲存變更？",
    "開啟其他檔案前是否儲存目前變更？", "建立新檔案前是否儲存目前變更？", "切換至「{target}」前是否儲存變更？",
    "若不儲存而直接繼續，目前尚未儲存的修改將永久遺失。",
    // 30
    "目前工作區有未儲存的修改。繼續操作將永久捨棄這些變更。", "儲存並關閉", "儲存並繼續", "另存新檔…", "捨棄變更",
    "繼續編輯", "正在儲存變更…", "未儲存", "最近使用", "清除",
    // 40
    "試用範例", "從空白開始", "啟動時顯示", "將檔案拖放到工作區任何位置即可直接開啟。", "快捷鍵速查",
    "播放控制、編輯與檢視導覽快捷鍵一覽", "搜尋功能或按鍵…", "找不到符合「{query}」的快捷鍵。", "經過時間", "正在取消…",
    // 50
    "處理中…", "開源與第三方聲明", "本軟體所含的授權條款與出處聲明", "篩選授權或程式庫…", "複製聲明", "請輸入名稱。",
    "最多 {max} 個字元。", "要永久刪除嗎？", "刪除", "要取代現有項目嗎？",
    // 60
    "取代", "要重設為預設值嗎？", "重設", "要清除目前內容嗎？", "清除", "輸入「{token}」以確認", "發生錯誤",
    "技術細節", "複製診斷資訊"};

constexpr DialogTexts ja{
    // 0
    "閉じる", "キャンセル", "確認", "保存", "破棄", "コピー", "コピーしました", "再試行", "クリア", "検索…",
    // 10
    "一致する項目はありません", "フォルダを開く", "ログを表示", "今後確認しない", "{product} について", "バージョン",
    "配布チャネル", "プラットフォーム", "公式ダイレクト版", "情報をコピー",
    // 20
    "オープンソース表記", "ショートカット", "公式サイト", "プライバシーポリシー", copyright,
    "{product} を閉じる前に変更を保存しますか？", "別のファイルを開く前に変更を保存しますか？",
    "新規作成する前に変更を保存しますか？", "「{target}」へ切り替える前に変更を保存しますか？",
    "保存せずに続行すると、未保存の変更は完全に失われます。",
    // 30
    "未保存の編集があります。続行すると変更は完全に破棄されます。", "保存して閉じる", "保存して続行", "別名で保存…",
    "変更を破棄", "編集を続ける", "変更を保存しています…", "未保存", "最近使った項目", "クリア",
    // 40
    "サンプルを試す", "空白から始める", "起動時に表示", "ワークスペースのどこにでもファイルをドロップして開けます。",
    "キーボードショートカット", "再生・編集・ナビゲーションのクイックリファレンス", "機能やキーを検索…",
    "「{query}」に一致するショートカットはありません。", "経過時間", "キャンセルしています…",
    // 50
    "処理しています…", "オープンソースおよびサードパーティの表記", "本ソフトウェアに含まれるライセンスと帰属表示",
    "ライセンスやライブラリを絞り込む…", "表記をコピー", "名前を入力してください。", "最大 {max} 文字までです。",
    "完全に削除しますか？", "削除", "既存の項目を置き換えますか？",
    // 60
    "置き換える", "初期設定に戻しますか？", "リセット", "現在の内容を消去しますか？", "消去",
    "確認のため「{token}」と入力してください", "問題が発生しました", "技術的な詳細", "診断情報をコピー"};

constexpr DialogTexts ko{
    // 0
    "닫기", "취소", "확인", "저장", "버리기", "복사", "복사됨", "다시 시도", "지우기", "검색…",
    // 10
    "일치하는 항목이 없습니다", "폴더 열기", "로그 보기", "다시 묻지 않기", "{product} 정보", "버전", "배포 채널",
    "플랫폼", "공식 직접 배포판", "정보 복사",
    // 20
    "오픈소스 고지", "단축키", "웹사이트", "개인정보 처리방침", copyright,
    "{product}을(를) 닫기 전에 변경 사항을 저장할까요?", "다른 파일을 열기 전에 변경 사항을 저장할까요?",
    "새 문서를 만들기 전에 변경 사항을 저장할까요?", "“{target}”(으)로 전환하기 전에 변경 사항을 저장할까요?",
    "저장하지 않고 계속하면 저장되지 않은 편집 내용이 영구히 사라집니다.",
    // 30
    "저장되지 않은 변경 사항이 있습니다. 계속하면 변경 내용이 영구히 삭제됩니다.", "저장 후 닫기", "저장 후 계속",
    "다른 이름으로 저장…", "변경 사항 버리기", "계속 편집", "변경 사항 저장 중…", "저장 안 됨", "최근 항목", "지우기",
    // 40
    "샘플 사용해 보기", "빈 문서로 시작", "시작할 때 표시", "작업 공간 어디에나 파일을 놓으면 바로 열립니다.",
    "키보드 단축키", "재생, 편집 및 탐색 빠른 참조", "단축키 또는 기능 검색…", "“{query}”와(과) 일치하는 단축키가 없습니다.",
    "경과 시간", "취소하는 중…",
    // 50
    "작업 중…", "오픈소스 및 타사 고지", "이 소프트웨어에 포함된 라이선스와 저작자 표시", "라이선스 또는 라이브러리 필터…",
    "고지 복사", "이름을 입력하세요.", "최대 {max}자까지 입력할 수 있습니다.", "영구히 삭제할까요?", "삭제",
    "기존 항목을 바꿀까요?",
    // 60
    "바꾸기", "기본값으로 재설정할까요?", "재설정", "현재 내용을 지울까요?", "지우기", "확인하려면 “{token}”을(를) 입력하세요",
    "문제가 발생했습니다", "기술 세부 정보", "진단 정보 복사"};

constexpr DialogTexts de{
    // 0
    "Schließen", "Abbrechen", "Bestätigen", "Speichern", "Verwerfen", "Kopieren", "Kopiert", "Wiederholen", "Leeren",
    "Suchen…",
    // 10
    "Keine Treffer", "Ordner öffnen", "Protokolle anzeigen", "Nicht mehr fragen", "Über {product}", "Version",
    "Ausgabe", "Plattform", "Offizielle Direktversion", "Infos kopieren",
    // 20
    "Open-Source-Hinweise", "Kurzbefehle", "Website", "Datenschutz", copyright,
    "Änderungen vor dem Schließen von {product} speichern?",
    "Änderungen vor dem Öffnen einer anderen Datei speichern?", "Änderungen vor einem neuen Dokument speichern?",
    "Änderungen vor dem Wechsel zu „{target}“ speichern?",
    "Ungespeicherte Änderungen gehen dauerhaft verloren, wenn Sie fortfahren.",
    // 30
    "Dieser Arbeitsbereich enthält ungespeicherte Änderungen. Beim Fortfahren werden sie verworfen.",
    "Speichern & schließen", "Speichern & fortfahren", "Speichern unter…", "Änderungen verwerfen",
    "Weiter bearbeiten", "Änderungen werden gespeichert…", "Ungespeichert", "ZULETZT", "Leeren",
    // 40
    "Beispiel ausprobieren", "Leer beginnen", "Beim Start anzeigen",
    "Dateien irgendwo auf dem Arbeitsbereich ablegen, um sie direkt zu öffnen.", "Tastaturkurzbefehle",
    "Schnellübersicht für Wiedergabe, Bearbeitung und Navigation", "Kurzbefehle oder Tasten filtern…",
    "Keine Kurzbefehle für „{query}“ gefunden.", "Vergangen", "Wird abgebrochen…",
    // 50
    "Wird bearbeitet…", "Open-Source- und Drittanbieter-Hinweise",
    "Lizenzen und Quellenangaben, die dieser Software beiliegen", "Lizenzen oder Bibliotheken filtern…",
    "Hinweise kopieren", "Bitte einen Namen eingeben.", "Höchstens {max} Zeichen.", "Endgültig löschen?", "Löschen",
    "Vorhandenes Element ersetzen?",
    // 60
    "Ersetzen", "Auf Standardwerte zurücksetzen?", "Zurücksetzen", "Aktuellen Inhalt leeren?", "Leeren",
    "Zum Bestätigen „{token}“ eingeben", "Etwas ist schiefgelaufen", "Technische Details", "Diagnose kopieren"};

constexpr DialogTexts fr{
    // 0
    "Fermer", "Annuler", "Confirmer", "Enregistrer", "Ignorer", "Copier", "Copié", "Réessayer", "Effacer",
    "Rechercher…",
    // 10
    "Aucun résultat", "Ouvrir le dossier", "Afficher les journaux", "Ne plus demander", "À propos de {product}",
    "Version", "Distribution", "Plateforme", "Édition directe officielle", "Copier les infos",
    // 20
    "Mentions open source", "Raccourcis", "Site web", "Confidentialité", copyright,
    "Enregistrer avant de fermer {product} ?", "Enregistrer avant d’ouvrir un autre fichier ?",
    "Enregistrer avant de créer un nouveau document ?", "Enregistrer avant de passer à « {target} » ?",
    "Vos modifications non enregistrées seront définitivement perdues.",
    // 30
    "Cet espace contient des modifications non enregistrées qui seront définitivement ignorées.",
    "Enregistrer et fermer", "Enregistrer et continuer", "Enregistrer sous…", "Ignorer les modifications",
    "Continuer l’édition", "Enregistrement en cours…", "Non enregistré", "RÉCENTS", "Effacer",
    // 40
    "Essayer l’exemple", "Partir de zéro", "Afficher au démarrage",
    "Déposez des fichiers n’importe où dans l’espace de travail pour les ouvrir directement.", "Raccourcis clavier",
    "Aide-mémoire pour la lecture, l’édition et la navigation", "Filtrer les raccourcis ou touches…",
    "Aucun raccourci ne correspond à « {query} ».", "Écoulé", "Annulation…",
    // 50
    "Traitement…", "Mentions open source et tierces", "Licences et attributions fournies avec ce logiciel",
    "Filtrer les licences ou bibliothèques…", "Copier les mentions", "Veuillez saisir un nom.",
    "La longueur maximale est de {max} caractères.", "Supprimer définitivement ?", "Supprimer",
    "Remplacer l’élément existant ?",
    // 60
    "Remplacer", "Rétablir les valeurs par défaut ?", "Réinitialiser", "Effacer le contenu actuel ?", "Effacer",
    "Saisissez « {token} » pour confirmer", "Un problème est survenu", "Détails techniques",
    "Copier les diagnostics"};

constexpr DialogTexts es{
    // 0
    "Cerrar", "Cancelar", "Confirmar", "Guardar", "Descartar", "Copiar", "Copiado", "Reintentar", "Limpiar",
    "Buscar…",
    // 10
    "Sin coincidencias", "Abrir carpeta", "Mostrar registros", "No volver a preguntar", "Acerca de {product}",
    "Versión", "Distribución", "Plataforma", "Edición directa oficial", "Copiar información",
    // 20
    "Avisos de código abierto", "Atajos", "Sitio web", "Privacidad", copyright,
    "¿Guardar los cambios antes de cerrar {product}?", "¿Guardar los cambios antes de abrir otro archivo?",
    "¿Guardar los cambios antes de crear un nuevo documento?", "¿Guardar los cambios antes de cambiar a «{target}»?",
    "Los cambios sin guardar se perderán de forma permanente si continúas.",
    // 30
    "Este espacio tiene cambios sin guardar que se descartarán de forma permanente.", "Guardar y cerrar",
    "Guardar y continuar", "Guardar como…", "Descartar cambios", "Seguir editando", "Guardando cambios…",
    "Sin guardar", "RECIENTES", "Limpiar",
    // 40
    "Probar ejemplo", "Empezar en blanco", "Mostrar al iniciar",
    "Suelta archivos en cualquier parte del espacio de trabajo para abrirlos directamente.", "Atajos de teclado",
    "Referencia rápida para reproducción, edición y navegación", "Filtrar atajos o teclas…",
    "Ningún atajo coincide con «{query}».", "Transcurrido", "Cancelando…",
    // 50
    "Procesando…", "Avisos de código abierto y de terceros", "Licencias y atribuciones incluidas con este software",
    "Filtrar licencias o bibliotecas…", "Copiar avisos", "Introduce un nombre.",
    "La longitud máxima es de {max} caracteres.", "¿Eliminar de forma permanente?", "Eliminar",
    "¿Reemplazar el elemento existente?",
    // 60
    "Reemplazar", "¿Restablecer los valores predeterminados?", "Restablecer", "¿Borrar el contenido actual?", "Borrar",
    "Escribe «{token}» para confirmar", "Algo salió mal", "Detalles técnicos", "Copiar diagnóstico"};

constexpr DialogTexts pt{
    // 0
    "Fechar", "Cancelar", "Confirmar", "Salvar", "Descartar", "Copiar", "Copiado", "Tentar novamente", "Limpar",
    "Pesquisar…",
    // 10
    "Nenhum resultado", "Abrir pasta", "Mostrar registros", "Não perguntar novamente", "Sobre o {product}", "Versão",
    "Distribuição", "Plataforma", "Edição direta oficial", "Copiar informações",
    // 20
    "Avisos de código aberto", "Atalhos", "Site oficial", "Privacidade", copyright,
    "Salvar alterações antes de fechar o {product}?", "Salvar alterações antes de abrir outro arquivo?",
    "Salvar alterações antes de criar um novo documento?", "Salvar alterações antes de mudar para “{target}”?",
    "As edições não salvas serão perdidas permanentemente se você continuar.",
    // 30
    "Este espaço possui edições não salvas que serão descartadas permanentemente.", "Salvar e fechar",
    "Salvar e continuar", "Salvar como…", "Descartar alterações", "Continuar editando", "Salvando alterações…",
    "Não salvo", "RECENTES", "Limpar",
    // 40
    "Experimentar exemplo", "Começar em branco", "Mostrar ao iniciar",
    "Solte arquivos em qualquer lugar da área de trabalho para abri-los diretamente.", "Atalhos de teclado",
    "Referência rápida para reprodução, edição e navegação", "Filtrar atalhos ou teclas…",
    "Nenhum atalho corresponde a “{query}”.", "Decorrido", "Cancelando…",
    // 50
    "Processando…", "Avisos de código aberto e de terceiros", "Licenças e atribuições incluídas neste software",
    "Filtrar licenças ou bibliotecas…", "Copiar avisos", "Digite um nome.", "O tamanho máximo é de {max} caracteres.",
    "Excluir permanentemente?", "Excluir", "Substituir o item existente?",
    // 60
    "Substituir", "Restaurar os padrões?", "Restaurar", "Limpar o conteúdo atual?", "Limpar",
    "Digite “{token}” para confirmar", "Algo deu errado", "Detalhes técnicos", "Copiar diagnóstico"};

constexpr DialogTexts ru{
    // 0
    "Закрыть", "Отмена", "Подтвердить", "Сохранить", "Отбросить", "Копировать", "Скопировано", "Повторить",
    "Очистить", "Поиск…",
    // 10
    "Ничего не найдено", "Открыть папку", "Показать журналы", "Больше не спрашивать", "О программе {product}",
    "Версия", "Распространение", "Платформа", "Официальная прямая сборка", "Копировать сведения",
    // 20
    "Лицензии открытого ПО", "Сочетания клавиш", "Веб-сайт", "Конфиденциальность", copyright,
    "Сохранить изменения перед закрытием {product}?", "Сохранить изменения перед открытием другого файла?",
    "Сохранить изменения перед созданием нового документа?", "Сохранить изменения перед переходом к «{target}»?",
    "Несохранённые правки будут безвозвратно потеряны, если продолжить.",
    // 30
    "В рабочей области есть несохранённые изменения. При продолжении они будут удалены.", "Сохранить и закрыть",
    "Сохранить и продолжить", "Сохранить как…", "Сбросить изменения", "Продолжить работу", "Сохранение изменений…",
    "Не сохранено", "НЕДАВНИЕ", "Очистить",
    // 40
    "Попробовать пример", "Начать с нуля", "Показывать при запуске",
    "Перетащите файлы в любое место рабочей области, чтобы сразу их открыть.", "Сочетания клавиш",
    "Быстрый справочник по воспроизведению, правке и навигации", "Поиск команд или клавиш…",
    "Нет сочетаний по запросу «{query}».", "Прошло", "Отмена…",
    // 50
    "Выполняется…", "Уведомления об открытом и стороннем ПО", "Лицензии и указания авторства, входящие в программу",
    "Фильтр по лицензиям или библиотекам…", "Копировать уведомления", "Введите название.",
    "Максимальная длина — {max} символов.", "Удалить безвозвратно?", "Удалить", "Заменить существующий элемент?",
    // 60
    "Заменить", "Сбросить настройки по умолчанию?", "Сбросить", "Очистить текущее содержимое?", "Очистить",
    "Введите «{token}» для подтверждения", "Что-то пошло не так", "Технические подробности",
    "Копировать диагностику"};

constexpr std::array<const DialogTexts*, 10> records = {&en, &zh_cn, &zh_hant, &ja, &ko, &de, &fr, &es, &pt, &ru};

static_assert(sizeof(DialogTexts) == dialog_text_slot_count * sizeof(std::string_view));

}  // namespace

const std::array<const DialogTexts*, 10>& dialog_text_records() noexcept { return records; }

const DialogTexts& dialog_texts(const Context& ctx) noexcept {
  const auto lang = active_ui_language(ctx);
  if (!lang) return en;
  const auto i = static_cast<std::size_t>(*lang);
  return i < records.size() ? *records[i] : en;
}

std::string_view dialog_text_slot(const DialogTexts& texts, std::size_t slot) noexcept {
  static constexpr std::array<std::string_view DialogTexts::*, dialog_text_slot_count> slots = {
    &DialogTexts::close,
    &DialogTexts::cancel,
    &DialogTexts::confirm,
    &DialogTexts::save,
    &DialogTexts::discard,
    &DialogTexts::copy,
    &DialogTexts::copied,
    &DialogTexts::retry,
    &DialogTexts::clear,
    &DialogTexts::search_placeholder,
    &DialogTexts::no_results,
    &DialogTexts::open_folder,
    &DialogTexts::reveal_logs,
    &DialogTexts::dont_ask_again,
    &DialogTexts::about_title,
    &DialogTexts::version,
    &DialogTexts::build,
    &DialogTexts::platform,
    &DialogTexts::build_channel,
    &DialogTexts::copy_info,
    &DialogTexts::notices,
    &DialogTexts::shortcuts,
    &DialogTexts::website,
    &DialogTexts::privacy_policy,
    &DialogTexts::copyright,
    &DialogTexts::close_product_title,
    &DialogTexts::open_file_title,
    &DialogTexts::new_document_title,
    &DialogTexts::switch_document_title,
    &DialogTexts::unsaved_body,
    &DialogTexts::unsaved_workspace_body,
    &DialogTexts::save_and_close,
    &DialogTexts::save_and_continue,
    &DialogTexts::save_as,
    &DialogTexts::discard_changes,
    &DialogTexts::keep_editing,
    &DialogTexts::saving,
    &DialogTexts::unsaved,
    &DialogTexts::recent,
    &DialogTexts::clear_recent,
    &DialogTexts::try_sample,
    &DialogTexts::start_blank,
    &DialogTexts::show_on_launch,
    &DialogTexts::drop_hint,
    &DialogTexts::shortcuts_title,
    &DialogTexts::shortcuts_subtitle,
    &DialogTexts::shortcuts_filter,
    &DialogTexts::shortcuts_empty,
    &DialogTexts::elapsed_label,
    &DialogTexts::cancelling,
    &DialogTexts::working,
    &DialogTexts::notices_title,
    &DialogTexts::notices_subtitle,
    &DialogTexts::notices_filter,
    &DialogTexts::copy_notices,
    &DialogTexts::name_required,
    &DialogTexts::max_length,
    &DialogTexts::delete_title,
    &DialogTexts::delete_,
    &DialogTexts::replace_title,
    &DialogTexts::replace,
    &DialogTexts::reset_title,
    &DialogTexts::reset,
    &DialogTexts::clear_content_title,
    &DialogTexts::clear_content,
    &DialogTexts::type_to_confirm,
    &DialogTexts::error_title,
    &DialogTexts::technical_details,
    &DialogTexts::copy_diagnostics};
  return slot < slots.size() ? texts.*slots[slot] : std::string_view{};
}

}  // namespace tessel
