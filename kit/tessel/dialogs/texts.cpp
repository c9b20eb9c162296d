/*
 * Holds the dialog texts for ten languages and hands them out as ready-made records. The rows are
 * the source; together with the field list, which ties each key to a member of DialogTexts, they
 * are turned into one record per language while compiling. At run time nothing is built or
 * allocated: dialog_texts picks a record by the language active on the context,
 * dialog_text_records exposes all of them, and dialog_text_slot reads a record by number instead
 * of by member name. All data is constant and has static storage, so the returned references stay
 * valid for the whole program.
 */
#include "kit/tessel/dialogs/texts.hpp"

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace tessel {
namespace {

// The same line in every language.
constexpr std::string_view copyright = "© 2026 The Marrowline developers";

// One row per slot, in slot order, with its text in every language (en,
// zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru).
// clang-format off
constexpr CatalogRow rows[] = {
    {"dialog.close", {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"}},
    {"dialog.cancel", {"Cancel", "取消", "取消", "キャンセル", "취소", "Abbrechen", "Annuler", "Cancelar", "Cancelar", "Отмена"}},
    {"dialog.confirm", {"Confirm", "确认", "確認", "確認", "확인", "Bestätigen", "Confirmer", "Confirmar", "Confirmar", "Подтвердить"}},
    {"dialog.save", {"Save", "保存", "儲存", "保存", "저장", "Speichern", "Enregistrer", "Guardar", "Salvar", "Сохранить"}},
    {"dialog.discard", {"Discard", "放弃", "捨棄", "破棄", "버리기", "Verwerfen", "Ignorer", "Descartar", "Descartar", "Отбросить"}},
    {"dialog.copy", {"Copy", "复制", "複製", "コピー", "복사", "Kopieren", "Copier", "Copiar", "Copiar", "Копировать"}},
    {"dialog.copied", {"Copied", "已复制", "已複製", "コピーしました", "복사됨", "Kopiert", "Copié", "Copiado", "Copiado", "Скопировано"}},
    {"dialog.retry", {"Retry", "重试", "重試", "再試行", "다시 시도", "Wiederholen", "Réessayer", "Reintentar", "Tentar novamente", "Повторить"}},
    {"dialog.clear", {"Clear", "清空", "清除", "クリア", "지우기", "Leeren", "Effacer", "Limpiar", "Limpar", "Очистить"}},
    {"dialog.search_placeholder", {"Search…", "搜索…", "搜尋…", "検索…", "검색…", "Suchen…", "Rechercher…", "Buscar…", "Pesquisar…", "Поиск…"}},
    {"dialog.no_results", {"No matching results", "没有匹配结果", "找不到相符結果", "一致する項目はありません", "일치하는 항목이 없습니다", "Keine Treffer", "Aucun résultat", "Sin coincidencias", "Nenhum resultado", "Ничего не найдено"}},
    {"dialog.open_folder", {"Open Folder", "打开目录", "開啟資料夾", "フォルダを開く", "폴더 열기", "Ordner öffnen", "Ouvrir le dossier", "Abrir carpeta", "Abrir pasta", "Открыть папку"}},
    {"dialog.reveal_logs", {"Reveal Logs", "显示日志", "顯示記錄檔", "ログを表示", "로그 보기", "Protokolle anzeigen", "Afficher les journaux", "Mostrar registros", "Mostrar registros", "Показать журналы"}},
    {"dialog.dont_ask_again", {"Don’t ask again", "不再询问", "不再詢問", "今後確認しない", "다시 묻지 않기", "Nicht mehr fragen", "Ne plus demander", "No volver a preguntar", "Não perguntar novamente", "Больше не спрашивать"}},
    {"dialog.about_title", {"About {product}", "关于 {product}", "關於 {product}", "{product} について", "{product} 정보", "Über {product}", "À propos de {product}", "Acerca de {product}", "Sobre o {product}", "О программе {product}"}},
    {"dialog.version", {"Version", "版本", "版本", "バージョン", "버전", "Version", "Version", "Versión", "Versão", "Версия"}},
    {"dialog.build", {"Build", "发行渠道", "發行管道", "配布チャネル", "배포 채널", "Ausgabe", "Distribution", "Distribución", "Distribuição", "Распространение"}},
    {"dialog.platform", {"Platform", "运行平台", "執行平台", "プラットフォーム", "플랫폼", "Plattform", "Plateforme", "Plataforma", "Plataforma", "Платформа"}},
    {"dialog.build_channel", {"Official Direct Release", "官方直装发行版", "官方直裝發行版", "公式ダイレクト版", "공식 직접 배포판", "Offizielle Direktversion", "Édition directe officielle", "Edición directa oficial", "Edição direta oficial", "Официальная прямая сборка"}},
    {"dialog.copy_info", {"Copy Info", "复制版本信息", "複製版本資訊", "情報をコピー", "정보 복사", "Infos kopieren", "Copier les infos", "Copiar información", "Copiar informações", "Копировать сведения"}},
    {"dialog.notices", {"Notices", "开源许可声明", "開源授權聲明", "オープンソース表記", "오픈소스 고지", "Open-Source-Hinweise", "Mentions open source", "Avisos de código abierto", "Avisos de código aberto", "Лицензии открытого ПО"}},
    {"dialog.shortcuts", {"Shortcuts", "快捷键", "快捷鍵", "ショートカット", "단축키", "Kurzbefehle", "Raccourcis", "Atajos", "Atalhos", "Сочетания клавиш"}},
    {"dialog.website", {"Website", "官方网站", "官方網站", "公式サイト", "웹사이트", "Website", "Site web", "Sitio web", "Site oficial", "Веб-сайт"}},
    {"dialog.privacy_policy", {"Privacy Policy", "隐私政策", "隱私權政策", "プライバシーポリシー", "개인정보 처리방침", "Datenschutz", "Confidentialité", "Privacidad", "Privacidade", "Конфиденциальность"}},
    {"dialog.copyright", {copyright, copyright, copyright, copyright, copyright, copyright, copyright, copyright, copyright, copyright}},
    {"dialog.close_product_title", {"Save changes before closing {product}?", "关闭 {product} 前是否保存更改？", "關閉 {product} 前是否儲存變更？", "{product} を閉じる前に変更を保存しますか？", "{product}을(를) 닫기 전에 변경 사항을 저장할까요?", "Änderungen vor dem Schließen von {product} speichern?", "Enregistrer avant de fermer {product} ?", "¿Guardar los cambios antes de cerrar {product}?", "Salvar alterações antes de fechar o {product}?", "Сохранить изменения перед закрытием {product}?"}},
    {"dialog.open_file_title", {"Save changes before opening another file?", "打开其他文件前是否保存当前更改？", "開啟其他檔案前是否儲存目前變更？", "別のファイルを開く前に変更を保存しますか？", "다른 파일을 열기 전에 변경 사항을 저장할까요?", "Änderungen vor dem Öffnen einer anderen Datei speichern?", "Enregistrer avant d’ouvrir un autre fichier ?", "¿Guardar los cambios antes de abrir otro archivo?", "Salvar alterações antes de abrir outro arquivo?", "Сохранить изменения перед открытием другого файла?"}},
    {"dialog.new_document_title", {"Save changes before starting a new document?", "新建文档前是否保存当前更改？", "建立新檔案前是否儲存目前變更？", "新規作成する前に変更を保存しますか？", "새 문서를 만들기 전에 변경 사항을 저장할까요?", "Änderungen vor einem neuen Dokument speichern?", "Enregistrer avant de créer un nouveau document ?", "¿Guardar los cambios antes de crear un nuevo documento?", "Salvar alterações antes de criar um novo documento?", "Сохранить изменения перед созданием нового документа?"}},
    {"dialog.switch_document_title", {"Save changes before switching to “{target}”?", "切换到“{target}”前是否保存更改？", "切換至「{target}」前是否儲存變更？", "「{target}」へ切り替える前に変更を保存しますか？", "“{target}”(으)로 전환하기 전에 변경 사항을 저장할까요?", "Änderungen vor dem Wechsel zu „{target}“ speichern?", "Enregistrer avant de passer à « {target} » ?", "¿Guardar los cambios antes de cambiar a «{target}»?", "Salvar alterações antes de mudar para “{target}”?", "Сохранить изменения перед переходом к «{target}»?"}},
    {"dialog.unsaved_body", {"Your edits will be permanently lost if you continue without saving.", "如果不保存直接继续，当前未保存的修改将会永久丢失。", "若不儲存而直接繼續，目前尚未儲存的修改將永久遺失。", "保存せずに続行すると、未保存の変更は完全に失われます。", "저장하지 않고 계속하면 저장되지 않은 편집 내용이 영구히 사라집니다.", "Ungespeicherte Änderungen gehen dauerhaft verloren, wenn Sie fortfahren.", "Vos modifications non enregistrées seront définitivement perdues.", "Los cambios sin guardar se perderán de forma permanente si continúas.", "As edições não salvas serão perdidas permanentemente se você continuar.", "Несохранённые правки будут безвозвратно потеряны, если продолжить."}},
    {"dialog.unsaved_workspace_body", {"This workspace has unsaved edits. Continuing will discard them permanently.", "当前工作区有未保存的修改。继续操作将会永久放弃这些更改。", "目前工作區有未儲存的修改。繼續操作將永久捨棄這些變更。", "未保存の編集があります。続行すると変更は完全に破棄されます。", "저장되지 않은 변경 사항이 있습니다. 계속하면 변경 내용이 영구히 삭제됩니다.", "Dieser Arbeitsbereich enthält ungespeicherte Änderungen. Beim Fortfahren werden sie verworfen.", "Cet espace contient des modifications non enregistrées qui seront définitivement ignorées.", "Este espacio tiene cambios sin guardar que se descartarán de forma permanente.", "Este espaço possui edições não salvas que serão descartadas permanentemente.", "В рабочей области есть несохранённые изменения. При продолжении они будут удалены."}},
    {"dialog.save_and_close", {"Save & Close", "保存并关闭", "儲存並關閉", "保存して閉じる", "저장 후 닫기", "Speichern & schließen", "Enregistrer et fermer", "Guardar y cerrar", "Salvar e fechar", "Сохранить и закрыть"}},
    {"dialog.save_and_continue", {"Save & Continue", "保存并继续", "儲存並繼續", "保存して続行", "저장 후 계속", "Speichern & fortfahren", "Enregistrer et continuer", "Guardar y continuar", "Salvar e continuar", "Сохранить и продолжить"}},
    {"dialog.save_as", {"Save As…", "另存为…", "另存新檔…", "別名で保存…", "다른 이름으로 저장…", "Speichern unter…", "Enregistrer sous…", "Guardar como…", "Salvar como…", "Сохранить как…"}},
    {"dialog.discard_changes", {"Discard Changes", "放弃更改", "捨棄變更", "変更を破棄", "변경 사항 버리기", "Änderungen verwerfen", "Ignorer les modifications", "Descartar cambios", "Descartar alterações", "Сбросить изменения"}},
    {"dialog.keep_editing", {"Keep Editing", "继续编辑", "繼續編輯", "編集を続ける", "계속 편집", "Weiter bearbeiten", "Continuer l’édition", "Seguir editando", "Continuar editando", "Продолжить работу"}},
    {"dialog.saving", {"Saving changes…", "正在保存更改…", "正在儲存變更…", "変更を保存しています…", "변경 사항 저장 중…", "Änderungen werden gespeichert…", "Enregistrement en cours…", "Guardando cambios…", "Salvando alterações…", "Сохранение изменений…"}},
    {"dialog.unsaved", {"Unsaved", "未保存", "未儲存", "未保存", "저장 안 됨", "Ungespeichert", "Non enregistré", "Sin guardar", "Não salvo", "Не сохранено"}},
    {"dialog.recent", {"RECENT", "最近使用", "最近使用", "最近使った項目", "최근 항목", "ZULETZT", "RÉCENTS", "RECIENTES", "RECENTES", "НЕДАВНИЕ"}},
    {"dialog.clear_recent", {"Clear", "清空", "清除", "クリア", "지우기", "Leeren", "Effacer", "Limpiar", "Limpar", "Очистить"}},
    {"dialog.try_sample", {"Try Sample", "试用示例", "試用範例", "サンプルを試す", "샘플 사용해 보기", "Beispiel ausprobieren", "Essayer l’exemple", "Probar ejemplo", "Experimentar exemplo", "Попробовать пример"}},
    {"dialog.start_blank", {"Start Blank", "新建空白", "從空白開始", "空白から始める", "빈 문서로 시작", "Leer beginnen", "Partir de zéro", "Empezar en blanco", "Começar em branco", "Начать с нуля"}},
    {"dialog.show_on_launch", {"Show on launch", "启动时显示", "啟動時顯示", "起動時に表示", "시작할 때 표시", "Beim Start anzeigen", "Afficher au démarrage", "Mostrar al iniciar", "Mostrar ao iniciar", "Показывать при запуске"}},
    {"dialog.drop_hint", {"Drop files anywhere on the workspace to open directly.", "将文件拖放到工作区任意位置即可直接打开。", "將檔案拖放到工作區任何位置即可直接開啟。", "ワークスペースのどこにでもファイルをドロップして開けます。", "작업 공간 어디에나 파일을 놓으면 바로 열립니다.", "Dateien irgendwo auf dem Arbeitsbereich ablegen, um sie direkt zu öffnen.", "Déposez des fichiers n’importe où dans l’espace de travail pour les ouvrir directement.", "Suelta archivos en cualquier parte del espacio de trabajo para abrirlos directamente.", "Solte arquivos em qualquer lugar da área de trabalho para abri-los diretamente.", "Перетащите файлы в любое место рабочей области, чтобы сразу их открыть."}},
    {"dialog.shortcuts_title", {"Keyboard Shortcuts", "快捷键速查", "快捷鍵速查", "キーボードショートカット", "키보드 단축키", "Tastaturkurzbefehle", "Raccourcis clavier", "Atajos de teclado", "Atalhos de teclado", "Сочетания клавиш"}},
    {"dialog.shortcuts_subtitle", {"Quick reference for transport, editing, and navigation", "播放控制、编辑与视图导航快捷键一览", "播放控制、編輯與檢視導覽快捷鍵一覽", "再生・編集・ナビゲーションのクイックリファレンス", "재생, 편집 및 탐색 빠른 참조", "Schnellübersicht für Wiedergabe, Bearbeitung und Navigation", "Aide-mémoire pour la lecture, l’édition et la navigation", "Referencia rápida para reproducción, edición y navegación", "Referência rápida para reprodução, edição e navegação", "Быстрый справочник по воспроизведению, правке и навигации"}},
    {"dialog.shortcuts_filter", {"Filter shortcuts or keys…", "搜索功能或按键…", "搜尋功能或按鍵…", "機能やキーを検索…", "단축키 또는 기능 검색…", "Kurzbefehle oder Tasten filtern…", "Filtrer les raccourcis ou touches…", "Filtrar atajos o teclas…", "Filtrar atalhos ou teclas…", "Поиск команд или клавиш…"}},
    {"dialog.shortcuts_empty", {"No shortcuts match “{query}”.", "未找到包含“{query}”的快捷键。", "找不到符合「{query}」的快捷鍵。", "「{query}」に一致するショートカットはありません。", "“{query}”와(과) 일치하는 단축키가 없습니다.", "Keine Kurzbefehle für „{query}“ gefunden.", "Aucun raccourci ne correspond à « {query} ».", "Ningún atajo coincide con «{query}».", "Nenhum atalho corresponde a “{query}”.", "Нет сочетаний по запросу «{query}»."}},
    {"dialog.elapsed_label", {"Elapsed", "已用时间", "經過時間", "経過時間", "경과 시간", "Vergangen", "Écoulé", "Transcurrido", "Decorrido", "Прошло"}},
    {"dialog.cancelling", {"Cancelling…", "正在取消…", "正在取消…", "キャンセルしています…", "취소하는 중…", "Wird abgebrochen…", "Annulation…", "Cancelando…", "Cancelando…", "Отмена…"}},
    {"dialog.working", {"Working…", "正在处理…", "處理中…", "処理しています…", "작업 중…", "Wird bearbeitet…", "Traitement…", "Procesando…", "Processando…", "Выполняется…"}},
    {"dialog.notices_title", {"Open-Source & Third-Party Notices", "开源与第三方声明", "開源與第三方聲明", "オープンソースおよびサードパーティの表記", "오픈소스 및 타사 고지", "Open-Source- und Drittanbieter-Hinweise", "Mentions open source et tierces", "Avisos de código abierto y de terceros", "Avisos de código aberto e de terceiros", "Уведомления об открытом и стороннем ПО"}},
    {"dialog.notices_subtitle", {"Licenses and attributions included with this software", "本软件包含的许可证与署名信息", "本軟體所含的授權條款與出處聲明", "本ソフトウェアに含まれるライセンスと帰属表示", "이 소프트웨어에 포함된 라이선스와 저작자 표시", "Lizenzen und Quellenangaben, die dieser Software beiliegen", "Licences et attributions fournies avec ce logiciel", "Licencias y atribuciones incluidas con este software", "Licenças e atribuições incluídas neste software", "Лицензии и указания авторства, входящие в программу"}},
    {"dialog.notices_filter", {"Filter licenses or libraries…", "筛选许可证或库…", "篩選授權或程式庫…", "ライセンスやライブラリを絞り込む…", "라이선스 또는 라이브러리 필터…", "Lizenzen oder Bibliotheken filtern…", "Filtrer les licences ou bibliothèques…", "Filtrar licencias o bibliotecas…", "Filtrar licenças ou bibliotecas…", "Фильтр по лицензиям или библиотекам…"}},
    {"dialog.copy_notices", {"Copy Notices", "复制声明", "複製聲明", "表記をコピー", "고지 복사", "Hinweise kopieren", "Copier les mentions", "Copiar avisos", "Copiar avisos", "Копировать уведомления"}},
    {"dialog.name_required", {"Please enter a name.", "请输入名称。", "請輸入名稱。", "名前を入力してください。", "이름을 입력하세요.", "Bitte einen Namen eingeben.", "Veuillez saisir un nom.", "Introduce un nombre.", "Digite um nome.", "Введите название."}},
    {"dialog.max_length", {"Maximum length is {max} characters.", "最多 {max} 个字符。", "最多 {max} 個字元。", "最大 {max} 文字までです。", "최대 {max}자까지 입력할 수 있습니다.", "Höchstens {max} Zeichen.", "La longueur maximale est de {max} caractères.", "La longitud máxima es de {max} caracteres.", "O tamanho máximo é de {max} caracteres.", "Максимальная длина — {max} символов."}},
    {"dialog.delete_title", {"Delete permanently?", "要永久删除吗？", "要永久刪除嗎？", "完全に削除しますか？", "영구히 삭제할까요?", "Endgültig löschen?", "Supprimer définitivement ?", "¿Eliminar de forma permanente?", "Excluir permanentemente?", "Удалить безвозвратно?"}},
    {"dialog.delete", {"Delete", "删除", "刪除", "削除", "삭제", "Löschen", "Supprimer", "Eliminar", "Excluir", "Удалить"}},
    {"dialog.replace_title", {"Replace existing item?", "要替换现有项目吗？", "要取代現有項目嗎？", "既存の項目を置き換えますか？", "기존 항목을 바꿀까요?", "Vorhandenes Element ersetzen?", "Remplacer l’élément existant ?", "¿Reemplazar el elemento existente?", "Substituir o item existente?", "Заменить существующий элемент?"}},
    {"dialog.replace", {"Replace", "替换", "取代", "置き換える", "바꾸기", "Ersetzen", "Remplacer", "Reemplazar", "Substituir", "Заменить"}},
    {"dialog.reset_title", {"Reset to defaults?", "要恢复默认设置吗？", "要重設為預設值嗎？", "初期設定に戻しますか？", "기본값으로 재설정할까요?", "Auf Standardwerte zurücksetzen?", "Rétablir les valeurs par défaut ?", "¿Restablecer los valores predeterminados?", "Restaurar os padrões?", "Сбросить настройки по умолчанию?"}},
    {"dialog.reset", {"Reset", "恢复默认", "重設", "リセット", "재설정", "Zurücksetzen", "Réinitialiser", "Restablecer", "Restaurar", "Сбросить"}},
    {"dialog.clear_content_title", {"Clear current content?", "要清除当前内容吗？", "要清除目前內容嗎？", "現在の内容を消去しますか？", "현재 내용을 지울까요?", "Aktuellen Inhalt leeren?", "Effacer le contenu actuel ?", "¿Borrar el contenido actual?", "Limpar o conteúdo atual?", "Очистить текущее содержимое?"}},
    {"dialog.clear_content", {"Clear", "清除", "清除", "消去", "지우기", "Leeren", "Effacer", "Borrar", "Limpar", "Очистить"}},
    {"dialog.type_to_confirm", {"Type “{token}” to confirm", "输入“{token}”以确认", "輸入「{token}」以確認", "確認のため「{token}」と入力してください", "확인하려면 “{token}”을(를) 입력하세요", "Zum Bestätigen „{token}“ eingeben", "Saisissez « {token} » pour confirmer", "Escribe «{token}» para confirmar", "Digite “{token}” para confirmar", "Введите «{token}» для подтверждения"}},
    {"dialog.error_title", {"Something went wrong", "出现了问题", "發生錯誤", "問題が発生しました", "문제가 발생했습니다", "Etwas ist schiefgelaufen", "Un problème est survenu", "Algo salió mal", "Algo deu errado", "Что-то пошло не так"}},
    {"dialog.technical_details", {"Technical Details", "技术详情", "技術細節", "技術的な詳細", "기술 세부 정보", "Technische Details", "Détails techniques", "Detalles técnicos", "Detalhes técnicos", "Технические подробности"}},
    {"dialog.copy_diagnostics", {"Copy Diagnostics", "复制诊断信息", "複製診斷資訊", "診断情報をコピー", "진단 정보 복사", "Diagnose kopieren", "Copier les diagnostics", "Copiar diagnóstico", "Copiar diagnóstico", "Копировать диагностику"}},
};
// clang-format on

constexpr CatalogTables dialog_tables{rows};

// The record's fields in slot order, each with its key.
constexpr std::array<RecordField<DialogTexts>, dialog_text_slot_count> fields = {{
    {"dialog.close", &DialogTexts::close},
    {"dialog.cancel", &DialogTexts::cancel},
    {"dialog.confirm", &DialogTexts::confirm},
    {"dialog.save", &DialogTexts::save},
    {"dialog.discard", &DialogTexts::discard},
    {"dialog.copy", &DialogTexts::copy},
    {"dialog.copied", &DialogTexts::copied},
    {"dialog.retry", &DialogTexts::retry},
    {"dialog.clear", &DialogTexts::clear},
    {"dialog.search_placeholder", &DialogTexts::search_placeholder},
    {"dialog.no_results", &DialogTexts::no_results},
    {"dialog.open_folder", &DialogTexts::open_folder},
    {"dialog.reveal_logs", &DialogTexts::reveal_logs},
    {"dialog.dont_ask_again", &DialogTexts::dont_ask_again},
    {"dialog.about_title", &DialogTexts::about_title},
    {"dialog.version", &DialogTexts::version},
    {"dialog.build", &DialogTexts::build},
    {"dialog.platform", &DialogTexts::platform},
    {"dialog.build_channel", &DialogTexts::build_channel},
    {"dialog.copy_info", &DialogTexts::copy_info},
    {"dialog.notices", &DialogTexts::notices},
    {"dialog.shortcuts", &DialogTexts::shortcuts},
    {"dialog.website", &DialogTexts::website},
    {"dialog.privacy_policy", &DialogTexts::privacy_policy},
    {"dialog.copyright", &DialogTexts::copyright},
    {"dialog.close_product_title", &DialogTexts::close_product_title},
    {"dialog.open_file_title", &DialogTexts::open_file_title},
    {"dialog.new_document_title", &DialogTexts::new_document_title},
    {"dialog.switch_document_title", &DialogTexts::switch_document_title},
    {"dialog.unsaved_body", &DialogTexts::unsaved_body},
    {"dialog.unsaved_workspace_body", &DialogTexts::unsaved_workspace_body},
    {"dialog.save_and_close", &DialogTexts::save_and_close},
    {"dialog.save_and_continue", &DialogTexts::save_and_continue},
    {"dialog.save_as", &DialogTexts::save_as},
    {"dialog.discard_changes", &DialogTexts::discard_changes},
    {"dialog.keep_editing", &DialogTexts::keep_editing},
    {"dialog.saving", &DialogTexts::saving},
    {"dialog.unsaved", &DialogTexts::unsaved},
    {"dialog.recent", &DialogTexts::recent},
    {"dialog.clear_recent", &DialogTexts::clear_recent},
    {"dialog.try_sample", &DialogTexts::try_sample},
    {"dialog.start_blank", &DialogTexts::start_blank},
    {"dialog.show_on_launch", &DialogTexts::show_on_launch},
    {"dialog.drop_hint", &DialogTexts::drop_hint},
    {"dialog.shortcuts_title", &DialogTexts::shortcuts_title},
    {"dialog.shortcuts_subtitle", &DialogTexts::shortcuts_subtitle},
    {"dialog.shortcuts_filter", &DialogTexts::shortcuts_filter},
    {"dialog.shortcuts_empty", &DialogTexts::shortcuts_empty},
    {"dialog.elapsed_label", &DialogTexts::elapsed_label},
    {"dialog.cancelling", &DialogTexts::cancelling},
    {"dialog.working", &DialogTexts::working},
    {"dialog.notices_title", &DialogTexts::notices_title},
    {"dialog.notices_subtitle", &DialogTexts::notices_subtitle},
    {"dialog.notices_filter", &DialogTexts::notices_filter},
    {"dialog.copy_notices", &DialogTexts::copy_notices},
    {"dialog.name_required", &DialogTexts::name_required},
    {"dialog.max_length", &DialogTexts::max_length},
    {"dialog.delete_title", &DialogTexts::delete_title},
    {"dialog.delete", &DialogTexts::delete_},
    {"dialog.replace_title", &DialogTexts::replace_title},
    {"dialog.replace", &DialogTexts::replace},
    {"dialog.reset_title", &DialogTexts::reset_title},
    {"dialog.reset", &DialogTexts::reset},
    {"dialog.clear_content_title", &DialogTexts::clear_content_title},
    {"dialog.clear_content", &DialogTexts::clear_content},
    {"dialog.type_to_confirm", &DialogTexts::type_to_confirm},
    {"dialog.error_title", &DialogTexts::error_title},
    {"dialog.technical_details", &DialogTexts::technical_details},
    {"dialog.copy_diagnostics", &DialogTexts::copy_diagnostics},
}};

// Joins the two tables above: the rows supply key and translations, the fields say which member a
// key belongs to. Being constexpr, the whole conversion runs in the compiler, and the finished
// records hold views of string literals rather than copies. A new text therefore needs a row, a
// member in DialogTexts, an entry in fields at the same position, and a higher
// dialog_text_slot_count. Key and member name may differ: "dialog.delete" fills delete_, because
// delete is a reserved word in C++.
constexpr std::array<DialogTexts, language_count> texts_by_language = catalog_records(dialog_tables, fields);

// A second array that holds only addresses, in the same order as texts_by_language, so records[3]
// points at texts_by_language[3]. It lets callers walk the languages through pointers while the
// records stay in this file. The lambda is called on the spot and its result initialises a
// constexpr array, so this too is settled before the program starts and no initialisation order
// between source files can matter.
constexpr std::array<const DialogTexts*, language_count> records = [] {
  // The empty braces set each pointer to null first. The loop then replaces every one of them,
  // since it runs over the same language_count that sizes the array.
  std::array<const DialogTexts*, language_count> out{};
  // Taking these addresses in a constant expression works only because texts_by_language has
  // static storage; pointers to a local array would be rejected by the compiler. The pointers
  // refer to the one set of records, so dialog_texts returns the same objects whether it goes
  // through this array or through texts_by_language directly.
  for (std::size_t l = 0; l < language_count; ++l) out[l] = &texts_by_language[l];
  return out;
}();

// Ties the struct to the slot count. With 69 slots and views of 16 bytes, as is usual on 64-bit
// platforms, DialogTexts must take 1104 bytes; a member added without raising the count makes it
// 1120 and stops the build. The same happens if a member of another size is mixed in. Only sizes
// are compared, so the order of the entries in fields and the pairing of key and member still have
// to be kept right by hand.
static_assert(sizeof(DialogTexts) == dialog_text_slot_count * sizeof(std::string_view));

}  // namespace

// Returns a reference to the constant array itself, which the caller neither owns nor frees. The
// entry at 0 is the English record, and no entry is null. The 10 in the return type has to equal
// language_count: the two array types would otherwise differ and the reference could not bind to
// records, so adding a language means changing this signature along with the tables.
const std::array<const DialogTexts*, 10>& dialog_text_records() noexcept { return records; }

// Looks the language up anew on each call and keeps nothing, so a change of language shows with
// the next call, even within the same pass. The texts come back as stored, with placeholders such
// as {product} still in them, and the caller has to fill these in. That must be done by name, not
// by appending: English has "About {product}", Japanese "{product} について". The returned record is
// shared and constant, so a caller that wants a changed text has to make its own string.
const DialogTexts& dialog_texts(const Context& ctx) noexcept {
  // The result may hold no language, which is why it is tested before it is dereferenced below.
  const auto lang = active_ui_language(ctx);
  // No language chosen means English, the first record. Callers thus get a usable record in every
  // case and need no check of their own.
  if (!lang) return texts_by_language[0];
  // The numeric value of the enumerator serves directly as the index, so the order of Language has
  // to agree with the order of the records. Reordering one without the other would still compile
  // but show the texts of another language. The cast goes to an unsigned type, so a negative value
  // would turn into a very large index and be caught by the range check that follows.
  const auto i = static_cast<std::size_t>(*lang);
  // With ten records, 0 to 9 select one and 10 or more falls back to English, which keeps an
  // enumerator without a record from reading past the array.
  return i < records.size() ? *records[i] : texts_by_language[0];
}

// Gives access by number, for code that walks over all texts, as a loop from 0 to
// dialog_text_slot_count - 1 does. The numbers are positions in fields, so inserting an entry in
// the middle shifts each later slot, and code that names slots by number has to move with it. The
// record is passed in, so one slot can be compared across languages. The view is returned by
// value, but its characters belong to whatever the record points at.
std::string_view dialog_text_slot(const DialogTexts& texts, std::size_t slot) noexcept {
  // Picks the member pointer first and then applies it to the record: [] and . bind tighter than
  // .*, so no parentheses are needed. For the English record, slot 36 finds &DialogTexts::saving
  // and returns "Saving changes…". A slot of 69 or more gives an empty view instead of reading
  // past the list. Since no text in the tables is empty, an empty result for one of the built-in
  // records means that the slot was out of range.
  return slot < fields.size() ? texts.*fields[slot].text : std::string_view{};
}

}  // namespace tessel
