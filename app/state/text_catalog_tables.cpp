// The application's fixed texts: one row per key with its text in every
// language, in the kit's language order (en, zh-CN, zh-Hant, ja, ko, de,
// fr, es, pt, ru: French before Spanish, unlike the order the language
// menu lists them in). The product name stays in Latin letters everywhere;
// terms the kit also shows (Close, Cancel, Reset, the appearance names,
// Discard Changes, Version...) use the kit's wording.

#include "app/state/detail/text_catalog_tables.hpp"

#include "core/base/language_byte.hpp"

namespace mln::app::detail {
namespace {

// The shell's messages and a few short view labels exist in English and
// Chinese only: both Chinese languages read the Chinese text, every other
// language the English one.
constexpr tessel::CatalogRow english_chinese(std::string_view key, std::string_view english,
                                             std::string_view chinese) {
  // Starts with the key and an empty text for each language; the loop below then fills every slot,
  // so no language is left to depend on the lookup's fallback. The function is constexpr because
  // its results are elements of the constexpr rows array, which means the whole row is worked out
  // during compilation. The key and both texts arrive as views, and the calls in the table pass
  // string literals, which live as long as the program. Text put together at run time could not be
  // used in that array.
  tessel::CatalogRow row{key, {}};
  // The index doubles as the kit's language byte, so the choice depends on the language order
  // given at the top. For "status.ready", slot 0 (English) gets "Ready", slots 1 and 2 (the two
  // Chinese languages) get "就绪", and slots 3 to 9, Japanese to Russian, get "Ready" again. Readers
  // of Traditional Chinese therefore see the Simplified text in these rows. A language added to
  // the kit would receive the English text here without an edit, whereas the rows written out in
  // full need their new column added by hand.
  for (std::uint8_t l = 0; l < tessel::language_count; ++l) row.text[l] = is_chinese_language(l) ? chinese : english;
  // Nothing here compares the two texts, so both must carry the same placeholder names:
  // "toast.quantized" needs {count} and {grid} in English and in Chinese, or the value is missing
  // from the message in one of them. To give such a message a wording of its own in another
  // language, replace the call with a full row of ten texts, repeating the English where no
  // translation exists, as "toast.transcribed" does. Keep the key unchanged when doing so, because
  // callers look the text up by that exact string.
  return row;
}
// is_chinese_language works on a bare byte and comes from the core library, while the columns
// follow the kit's Language enum, so the two must agree on the numbers. If the enum were
// reordered, the build would stop here instead of putting Chinese text into another language's
// column. Japanese is tested because it directly follows the Chinese pair, which catches a check
// that reaches one language too far. The rows written out in full are not covered: their columns
// rest on the same order, so a change of the enum means moving the texts in each of them.
static_assert(is_chinese_language(static_cast<std::uint8_t>(tessel::Language::ZhCn)) &&
              is_chinese_language(static_cast<std::uint8_t>(tessel::Language::ZhHant)) &&
              !is_chinese_language(static_cast<std::uint8_t>(tessel::Language::Ja)));

// clang-format off
constexpr tessel::CatalogRow rows[] = {
    // common
    {"common.close", {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"}},
    {"common.done", {"Done", "完成", "完成", "完了", "완료", "Fertig", "Terminé", "Listo", "Concluído", "Готово"}},
    {"common.cancel", {"Cancel", "取消", "取消", "キャンセル", "취소", "Abbrechen", "Annuler", "Cancelar", "Cancelar", "Отмена"}},
    {"common.reset", {"Reset", "重置", "重設", "リセット", "재설정", "Zurücksetzen", "Réinitialiser", "Restablecer", "Redefinir", "Сбросить"}},

    // menu
    {"menu.file", {"File", "文件", "檔案", "ファイル", "파일", "Datei", "Fichier", "Archivo", "Arquivo", "Файл"}},
    {"menu.edit", {"Edit", "编辑", "編輯", "編集", "편집", "Bearbeiten", "Édition", "Editar", "Editar", "Правка"}},
    {"menu.playback", {"Playback", "播放", "播放", "再生", "재생", "Wiedergabe", "Lecture", "Reproducción", "Reprodução", "Воспроизведение"}},
    {"menu.analysis", {"Analysis", "分析", "分析", "解析", "분석", "Analyse", "Analyse", "Análisis", "Análise", "Анализ"}},
    {"menu.view", {"View", "视图", "檢視", "表示", "보기", "Ansicht", "Affichage", "Ver", "Exibir", "Вид"}},
    {"menu.help", {"Help", "帮助", "說明", "ヘルプ", "도움말", "Hilfe", "Aide", "Ayuda", "Ajuda", "Справка"}},
    {"menu.open_audio", {"Open Audio File…", "打开音频文件…", "開啟音訊檔案…", "オーディオファイルを開く…", "오디오 파일 열기…", "Audiodatei öffnen…", "Ouvrir un fichier audio…", "Abrir archivo de audio…", "Abrir arquivo de áudio…", "Открыть аудиофайл…"}},
    {"menu.open_project", {"Open Project (.mlnproj)…", "打开项目 (.mlnproj)…", "開啟專案 (.mlnproj)…", "プロジェクトを開く (.mlnproj)…", "프로젝트 열기 (.mlnproj)…", "Projekt öffnen (.mlnproj)…", "Ouvrir un projet (.mlnproj)…", "Abrir proyecto (.mlnproj)…", "Abrir projeto (.mlnproj)…", "Открыть проект (.mlnproj)…"}},
    {"menu.new_blank", {"New Blank Session", "新建空白会话", "新增空白工作階段", "新規空白セッション", "새 빈 세션", "Neue leere Session", "Nouvelle session vierge", "Nueva sesión en blanco", "Nova sessão em branco", "Новая пустая сессия"}},
    {"menu.demo_groove", {"Load Built-in Studio Groove", "载入内置录音室律动", "載入內建錄音室律動", "内蔵スタジオグルーヴを読み込む", "내장 스튜디오 그루브 불러오기", "Eingebauten Studio-Groove laden", "Charger le groove studio intégré", "Cargar groove de estudio integrado", "Carregar groove de estúdio integrado", "Загрузить встроенный студийный грув"}},
    {"menu.recent", {"Recent Files", "最近使用的文件", "最近使用的檔案", "最近使ったファイル", "최근 파일", "Zuletzt geöffnet", "Fichiers récents", "Archivos recientes", "Arquivos recentes", "Недавние файлы"}},
    {"menu.recent_empty", {"No recent files", "没有最近使用的文件", "沒有最近使用的檔案", "最近使ったファイルはありません", "최근 파일 없음", "Keine zuletzt geöffneten Dateien", "Aucun fichier récent", "No hay archivos recientes", "Nenhum arquivo recente", "Нет недавних файлов"}},
    {"menu.save_project", {"Save Project", "保存项目", "儲存專案", "プロジェクトを保存", "프로젝트 저장", "Projekt speichern", "Enregistrer le projet", "Guardar proyecto", "Salvar projeto", "Сохранить проект"}},
    {"menu.save_project_as", {"Save Project As…", "项目另存为…", "專案另存新檔…", "名前を付けてプロジェクトを保存…", "다른 이름으로 프로젝트 저장…", "Projekt speichern unter…", "Enregistrer le projet sous…", "Guardar proyecto como…", "Salvar projeto como…", "Сохранить проект как…"}},
    {"menu.export", {"Export…", "导出…", "匯出…", "書き出し…", "내보내기…", "Exportieren…", "Exporter…", "Exportar…", "Exportar…", "Экспорт…"}},
    {"menu.quit", {"Quit", "退出", "結束", "終了", "종료", "Beenden", "Quitter", "Salir", "Sair", "Выход"}},
    {"menu.undo", {"Undo", "撤销", "復原", "元に戻す", "실행 취소", "Rückgängig", "Annuler", "Deshacer", "Desfazer", "Отменить"}},
    {"menu.redo", {"Redo", "重做", "重做", "やり直す", "다시 실행", "Wiederholen", "Rétablir", "Rehacer", "Refazer", "Повторить"}},
    {"menu.cut", {"Cut", "剪切", "剪下", "切り取り", "잘라내기", "Ausschneiden", "Couper", "Cortar", "Recortar", "Вырезать"}},
    {"menu.copy", {"Copy", "复制", "複製", "コピー", "복사", "Kopieren", "Copier", "Copiar", "Copiar", "Копировать"}},
    {"menu.paste", {"Paste", "粘贴", "貼上", "貼り付け", "붙여넣기", "Einfügen", "Coller", "Pegar", "Colar", "Вставить"}},
    {"menu.duplicate", {"Duplicate", "复制一份", "製作複本", "複製", "복제", "Duplizieren", "Dupliquer", "Duplicar", "Duplicar", "Дублировать"}},
    {"menu.delete", {"Delete Selected", "删除所选", "刪除所選", "選択項目を削除", "선택 항목 삭제", "Auswahl löschen", "Supprimer la sélection", "Eliminar selección", "Excluir seleção", "Удалить выбранное"}},
    {"menu.select_all", {"Select All Notes", "全选音符", "全選音符", "すべてのノートを選択", "모든 노트 선택", "Alle Noten auswählen", "Sélectionner toutes les notes", "Seleccionar todas las notas", "Selecionar todas as notas", "Выбрать все ноты"}},
    {"menu.same_pitch", {"Switch Same-Pitch String", "切换同音弦", "切換同音弦", "同じ音高の弦に切り替え", "같은 음높이 줄로 전환", "Saite gleicher Tonhöhe wechseln", "Changer de corde à hauteur égale", "Cambiar a cuerda de igual altura", "Trocar corda de mesma altura", "Сменить струну той же высоты"}},
    {"menu.optimize_fingering", {"Optimize Bass Fingering", "优化贝斯指法", "最佳化貝斯指法", "ベース運指を最適化", "베이스 운지 최적화", "Bass-Fingersatz optimieren", "Optimiser le doigté de basse", "Optimizar digitación de bajo", "Otimizar digitação do baixo", "Оптимизировать аппликатуру баса"}},
    {"menu.quantize", {"Quantize Notes", "量化音符", "量化音符", "ノートをクオンタイズ", "노트 퀀타이즈", "Noten quantisieren", "Quantifier les notes", "Cuantizar notas", "Quantizar notas", "Квантовать ноты"}},
    {"menu.play_pause", {"Play / Pause", "播放 / 暂停", "播放 / 暫停", "再生 / 一時停止", "재생 / 일시 정지", "Wiedergabe / Pause", "Lecture / Pause", "Reproducir / Pausa", "Reproduzir / Pausar", "Воспроизведение / Пауза"}},
    {"menu.stop", {"Stop", "停止", "停止", "停止", "정지", "Stopp", "Arrêter", "Detener", "Parar", "Стоп"}},
    {"menu.jump_start", {"Jump to Start", "跳到开头", "跳到開頭", "先頭へ移動", "처음으로 이동", "Zum Anfang springen", "Aller au début", "Ir al inicio", "Ir para o início", "В начало"}},
    {"menu.loop_sub", {"A/B Loop", "A/B 循环", "A/B 循環", "A/B ループ", "A/B 반복", "A/B-Schleife", "Boucle A/B", "Bucle A/B", "Loop A/B", "Петля A/B"}},
    {"menu.loop_toggle", {"Toggle Loop", "开关循环", "切換循環", "ループのオン/オフ", "반복 켜기/끄기", "Schleife ein/aus", "Activer/désactiver la boucle", "Activar/desactivar bucle", "Ativar/desativar loop", "Вкл./выкл. петлю"}},
    {"menu.loop_set_a", {"Set Loop A at Playhead", "在播放头处设置循环 A", "在播放頭處設定循環 A", "再生位置にループ A を設定", "재생 헤드에 반복 A 설정", "Schleife A am Abspielkopf setzen", "Placer la boucle A à la tête de lecture", "Fijar bucle A en el cabezal", "Definir loop A no cursor", "Поставить A петли у курсора"}},
    {"menu.loop_set_b", {"Set Loop B at Playhead", "在播放头处设置循环 B", "在播放頭處設定循環 B", "再生位置にループ B を設定", "재생 헤드에 반복 B 설정", "Schleife B am Abspielkopf setzen", "Placer la boucle B à la tête de lecture", "Fijar bucle B en el cabezal", "Definir loop B no cursor", "Поставить B петли у курсора"}},
    {"menu.loop_clear", {"Clear Loop", "清除循环", "清除循環", "ループを解除", "반복 지우기", "Schleife löschen", "Effacer la boucle", "Borrar bucle", "Limpar loop", "Сбросить петлю"}},
    {"menu.speed_sub", {"Playback Speed", "播放速度", "播放速度", "再生速度", "재생 속도", "Wiedergabetempo", "Vitesse de lecture", "Velocidad de reproducción", "Velocidade de reprodução", "Скорость воспроизведения"}},
    {"menu.pitch_sub", {"Pitch Transpose", "移调", "移調", "ピッチ移調", "피치 조옮김", "Tonhöhe transponieren", "Transposition", "Transposición de tono", "Transposição de tom", "Транспонирование"}},
    {"menu.audition_toggle", {"Audition Bass on Edit", "编辑时试听贝斯", "編輯時試聽貝斯", "編集時にベースを試聴", "편집 시 베이스 미리 듣기", "Bass beim Bearbeiten vorhören", "Écouter la basse en éditant", "Escuchar el bajo al editar", "Ouvir o baixo ao editar", "Прослушивать бас при правке"}},
    {"menu.transcribe", {"Run AI Bass Transcription", "运行 AI 贝斯扒谱", "執行 AI 貝斯採譜", "AI ベース採譜を実行", "AI 베이스 채보 실행", "KI-Bass-Transkription starten", "Lancer la transcription IA de la basse", "Ejecutar transcripción de bajo con IA", "Executar transcrição de baixo com IA", "Запустить ИИ-транскрипцию баса"}},
    {"menu.tuning_sub", {"Bass Tuning", "贝斯调弦", "貝斯調弦", "ベースのチューニング", "베이스 튜닝", "Bass-Stimmung", "Accordage de la basse", "Afinación del bajo", "Afinação do baixo", "Строй баса"}},
    {"menu.auto_separate", {"Separate Bass Stem (HTDemucs)", "分离贝斯音轨 (HTDemucs)", "分離貝斯音軌 (HTDemucs)", "ベースステムを分離 (HTDemucs)", "베이스 스템 분리 (HTDemucs)", "Bass-Stem trennen (HTDemucs)", "Séparer la piste de basse (HTDemucs)", "Separar pista de bajo (HTDemucs)", "Separar faixa de baixo (HTDemucs)", "Отделять бас (HTDemucs)"}},
    {"menu.theme_sub", {"Appearance", "外观", "外觀", "外観", "모양", "Erscheinungsbild", "Apparence", "Apariencia", "Aparência", "Оформление"}},
    {"menu.accent_sub", {"Accent Color", "强调色", "強調色", "アクセントカラー", "강조 색상", "Akzentfarbe", "Couleur d’accent", "Color de acento", "Cor de destaque", "Акцентный цвет"}},
    {"menu.chord_sub", {"Chord Notation", "和弦记法", "和弦記法", "コード表記", "코드 표기", "Akkordschreibweise", "Notation des accords", "Notación de acordes", "Notação de acordes", "Запись аккордов"}},
    {"menu.language_sub", {"Language", "语言", "語言", "言語", "언어", "Sprache", "Langue", "Idioma", "Idioma", "Язык"}},
    {"menu.follow_playhead", {"Follow Playhead", "跟随播放头", "跟隨播放頭", "再生位置に追従", "재생 헤드 따라가기", "Abspielkopf folgen", "Suivre la tête de lecture", "Seguir el cabezal", "Seguir o cursor", "Следовать за курсором"}},
    {"menu.fit_timeline", {"Fit Whole Track", "整轨适应窗口", "整軌符合視窗", "トラック全体を表示", "전체 트랙 맞추기", "Ganzen Track einpassen", "Afficher toute la piste", "Ajustar pista completa", "Ajustar faixa inteira", "Показать весь трек"}},
    {"menu.settings", {"Settings…", "设置…", "設定…", "設定…", "설정…", "Einstellungen…", "Réglages…", "Ajustes…", "Configurações…", "Настройки…"}},
    {"menu.shortcuts", {"Keyboard Shortcuts…", "快捷键速查…", "快捷鍵速查…", "キーボードショートカット…", "키보드 단축키…", "Tastaturkurzbefehle…", "Raccourcis clavier…", "Atajos de teclado…", "Atalhos de teclado…", "Сочетания клавиш…"}},
    {"menu.about", {"About Marrowline", "关于 Marrowline", "關於 Marrowline", "Marrowline について", "Marrowline 정보", "Über Marrowline", "À propos de Marrowline", "Acerca de Marrowline", "Sobre o Marrowline", "О программе Marrowline"}},

    // theme
    {"theme.system", {"System", "跟随系统", "跟隨系統", "システム", "시스템", "System", "Système", "Sistema", "Sistema", "Системная"}},
    {"theme.dark", {"Dark", "深色", "深色", "ダーク", "다크", "Dunkel", "Sombre", "Oscuro", "Escuro", "Тёмная"}},
    {"theme.light", {"Light", "浅色", "淺色", "ライト", "라이트", "Hell", "Clair", "Claro", "Claro", "Светлая"}},

    // accent
    {"accent.teal", {"Teal", "青绿", "青綠", "ティール", "틸", "Petrol", "Sarcelle", "Verde azulado", "Verde-azulado", "Бирюзовый"}},
    {"accent.blue", {"Blue", "蓝色", "藍色", "ブルー", "블루", "Blau", "Bleu", "Azul", "Azul", "Синий"}},
    {"accent.amber", {"Amber", "琥珀", "琥珀", "アンバー", "앰버", "Bernstein", "Ambre", "Ámbar", "Âmbar", "Янтарный"}},
    {"accent.graphite", {"Graphite", "石墨", "石墨", "グラファイト", "그래파이트", "Graphit", "Graphite", "Grafito", "Grafite", "Графит"}},

    // chord
    {"chord.symbols", {"Chord Names (Em7)", "和弦名 (Em7)", "和弦名 (Em7)", "コードネーム (Em7)", "코드 이름 (Em7)", "Akkordnamen (Em7)", "Noms d’accords (Em7)", "Nombres de acordes (Em7)", "Nomes de acordes (Em7)", "Названия аккордов (Em7)"}},
    {"chord.degrees", {"Scale Degrees (1m7)", "级数 (1m7)", "級數 (1m7)", "度数表記 (1m7)", "음도 (1m7)", "Stufen (1m7)", "Degrés (1m7)", "Grados (1m7)", "Graus (1m7)", "Ступени (1m7)"}},

    // oled
    {"oled.note", {"ACTIVE BASS", "当前贝斯", "目前貝斯", "現在のベース", "현재 베이스", "AKTIVER BASS", "BASSE ACTIVE", "BAJO ACTIVO", "BAIXO ATIVO", "ТЕКУЩИЙ БАС"}},
    {"oled.harmony", {"KEY & TEMPO", "调性与速度", "調性與速度", "キーとテンポ", "조성 및 템포", "TONART & TEMPO", "TONALITÉ & TEMPO", "TONALIDAD Y TEMPO", "TOM E ANDAMENTO", "ТОНАЛЬНОСТЬ И ТЕМП"}},
    {"oled.timecode", {"TIMECODE & LOOP", "时间码与循环", "時間碼與循環", "タイムコードとループ", "타임코드 및 반복", "TIMECODE & SCHLEIFE", "TIMECODE & BOUCLE", "CÓDIGO DE TIEMPO Y BUCLE", "TIMECODE E LOOP", "ТАЙМКОД И ПЕТЛЯ"}},
    {"oled.output", {"STEREO OUT", "立体声输出", "立體聲輸出", "ステレオ出力", "스테레오 출력", "STEREO-AUSGANG", "SORTIE STÉRÉO", "SALIDA ESTÉREO", "SAÍDA ESTÉREO", "СТЕРЕОВЫХОД"}},
    {"oled.next", {"NEXT", "下一个", "下一個", "次", "다음", "NÄCHSTE", "SUIVANT", "SIGUIENTE", "PRÓXIMA", "ДАЛЕЕ"}},
    {"oled.end", {"END", "结束", "結束", "終了", "끝", "ENDE", "FIN", "FIN", "FIM", "КОНЕЦ"}},
    {"oled.original", {"Original key", "原调", "原調", "原曲キー", "원래 조", "Originaltonart", "Tonalité d’origine", "Tono original", "Tom original", "Исходная тональность"}},
    {"oled.ready", {"Ready", "就绪", "就緒", "準備完了", "준비됨", "Bereit", "Prêt", "Listo", "Pronto", "Готов"}},
    {"oled.peak", {"PEAK", "峰值", "峰值", "ピーク", "피크", "SPITZE", "CRÊTE", "PICO", "PICO", "ПИК"}},

    // deck
    {"deck.transcribe", {"AI Transcribe", "AI 扒谱", "AI 採譜", "AI 採譜", "AI 채보", "KI-Transkription", "Transcription IA", "Transcribir con IA", "Transcrever com IA", "ИИ-транскрипция"}},
    {"deck.snap", {"Snap", "吸附", "吸附", "スナップ", "스냅", "Raster", "Aimanter", "Ajuste", "Encaixe", "Привязка"}},
    {"deck.quantize", {"Quantize", "量化", "量化", "クオンタイズ", "퀀타이즈", "Quantisieren", "Quantifier", "Cuantizar", "Quantizar", "Квантовать"}},
    {"deck.fingering", {"Fingering", "指法", "指法", "運指", "운지", "Fingersatz", "Doigté", "Digitación", "Digitação", "Аппликатура"}},
    {"deck.audition", {"Audition", "试听", "試聽", "試聴", "미리 듣기", "Vorhören", "Écoute", "Escuchar", "Ouvir", "Прослушка"}},
    {"deck.follow", {"Follow", "跟随", "跟隨", "追従", "따라가기", "Folgen", "Suivre", "Seguir", "Seguir", "Следовать"}},
    {"deck.export", {"Export", "导出", "匯出", "書き出し", "내보내기", "Exportieren", "Exporter", "Exportar", "Exportar", "Экспорт"}},
    {"deck.fit", {"Fit", "适应", "符合", "全体", "맞추기", "Einpassen", "Ajuster", "Ajustar", "Ajustar", "Вместить"}},

    // timeline
    {"timeline.title", {"BASS TAB & WAVEFORM", "贝斯六线谱与波形", "貝斯六線譜與波形", "ベースタブと波形", "베이스 타브 및 파형", "BASS-TAB & WELLENFORM", "TABLATURE DE BASSE & FORME D’ONDE", "TABLATURA DE BAJO Y FORMA DE ONDA", "TABLATURA DE BAIXO E FORMA DE ONDA", "БАСОВАЯ ТАБУЛАТУРА И ВОЛНА"}},
    {"timeline.double_click_hint", {"Double-click to add · Bottom bar / Right-drag to pan · Scroll to zoom", "双击添加 · 底部滚动条 / 右键拖动平移 · 滚轮缩放", "按兩下新增 · 底部捲軸 / 右鍵拖曳平移 · 滾輪縮放", "ダブルクリックで追加 · 下部バー / 右ドラッグでパン · スクロールでズーム", "더블클릭으로 추가 · 하단 바 / 오른쪽 드래그로 이동 · 스크롤로 확대/축소", "Doppelklick zum Hinzufügen · Untere Leiste / Rechtsziehen zum Verschieben · Scrollen zum Zoomen", "Double-clic pour ajouter · Barre du bas / glisser-droit pour défiler · Molette pour zoomer", "Doble clic para añadir · Barra inferior / arrastre derecho para desplazar · Rueda para ampliar", "Clique duplo para adicionar · Barra inferior / arrastar com o direito para rolar · Role para zoom", "Двойной щелчок — добавить · Нижняя полоса / правая кнопка — прокрутка · Колесо — масштаб"}},
    {"timeline.ctx_audition", {"Audition Note", "试听音符", "試聽音符", "ノートを試聴", "노트 미리 듣기", "Note vorhören", "Écouter la note", "Escuchar nota", "Ouvir nota", "Прослушать ноту"}},
    {"timeline.ctx_same_pitch", {"Switch Same-Pitch String", "切换同音弦", "切換同音弦", "同じ音高の弦に切り替え", "같은 음높이 줄로 전환", "Saite gleicher Tonhöhe wechseln", "Changer de corde à hauteur égale", "Cambiar a cuerda de igual altura", "Trocar corda de mesma altura", "Сменить струну той же высоты"}},
    {"timeline.ctx_duplicate", {"Duplicate", "复制一份", "製作複本", "複製", "복제", "Duplizieren", "Dupliquer", "Duplicar", "Duplicar", "Дублировать"}},
    {"timeline.ctx_delete", {"Delete", "删除", "刪除", "削除", "삭제", "Löschen", "Supprimer", "Eliminar", "Excluir", "Удалить"}},
    {"timeline.empty_prompt", {"Drop an audio track, press Ctrl+O, or double-click any string to write bass tab", "拖入音频、按 Ctrl+O，或双击任意弦开始写贝斯谱", "拖入音訊、按 Ctrl+O，或按兩下任一弦開始寫貝斯譜", "オーディオをドロップ、Ctrl+O を押す、または弦をダブルクリックしてベースタブを書き始めましょう", "오디오를 끌어 놓거나 Ctrl+O를 누르거나 아무 줄이나 더블클릭해 베이스 타브를 작성하세요", "Audiospur ablegen, Strg+O drücken oder eine Saite doppelklicken, um Bass-Tabs zu schreiben", "Déposez une piste audio, appuyez sur Ctrl+O ou double-cliquez sur une corde pour écrire une tablature", "Suelta una pista de audio, pulsa Ctrl+O o haz doble clic en una cuerda para escribir tablatura", "Solte uma faixa de áudio, pressione Ctrl+O ou clique duas vezes em uma corda para escrever tablatura", "Перетащите аудио, нажмите Ctrl+O или дважды щёлкните по струне, чтобы записать табулатуру"}},

    // dock
    {"dock.tab_fretboard", {"Bass Fretboard", "贝斯指板", "貝斯指板", "ベース指板", "베이스 지판", "Bass-Griffbrett", "Manche de basse", "Diapasón del bajo", "Braço do baixo", "Гриф баса"}},
    {"dock.tab_notes", {"Note List", "音符列表", "音符清單", "ノート一覧", "노트 목록", "Notenliste", "Liste des notes", "Lista de notas", "Lista de notas", "Список нот"}},
    {"dock.fret_hint", {"Click any fret to audition or move selected note · Amber rings = same pitch", "点击任意品位试听或移动所选音符 · 琥珀色圆环 = 同音", "點選任一品位試聽或移動所選音符 · 琥珀色圓環 = 同音", "フレットをクリックで試聴・選択ノートを移動 · 琥珀色の輪 = 同じ音高", "프렛을 클릭해 미리 듣거나 선택한 노트 이동 · 앰버 링 = 같은 음높이", "Bund anklicken zum Vorhören oder Verschieben der Note · Bernsteinringe = gleiche Tonhöhe", "Cliquez sur une case pour écouter ou déplacer la note · Anneaux ambre = même hauteur", "Haz clic en un traste para escuchar o mover la nota · Anillos ámbar = misma altura", "Clique em um traste para ouvir ou mover a nota · Anéis âmbar = mesma altura", "Щёлкните лад, чтобы прослушать или перенести ноту · Янтарные кольца = та же высота"}},
    {"dock.notes_empty", {"No bass notes in this session yet.", "此会话中还没有贝斯音符。", "此工作階段中還沒有貝斯音符。", "このセッションにはまだベースノートがありません。", "이 세션에는 아직 베이스 노트가 없습니다.", "Diese Session enthält noch keine Bassnoten.", "Aucune note de basse dans cette session pour l’instant.", "Aún no hay notas de bajo en esta sesión.", "Ainda não há notas de baixo nesta sessão.", "В этой сессии пока нет басовых нот."}},
    {"dock.col_bar", {"Bar", "小节", "小節", "小節", "마디", "Takt", "Mesure", "Compás", "Compasso", "Такт"}},
    {"dock.col_note", {"Note", "音符", "音符", "ノート", "노트", "Note", "Note", "Nota", "Nota", "Нота"}},
    {"dock.col_tab", {"String / Fret", "弦 / 品", "弦 / 品", "弦 / フレット", "줄 / 프렛", "Saite / Bund", "Corde / Case", "Cuerda / Traste", "Corda / Traste", "Струна / Лад"}},
    {"dock.col_dur", {"Length", "时长", "時長", "長さ", "길이", "Länge", "Durée", "Duración", "Duração", "Длина"}},
    {"dock.col_vel", {"Vel", "力度", "力度", "ベロ", "벨로", "Vel", "Vél", "Vel", "Vel", "Сила"}},
    {"dock.col_tech", {"Tech", "技巧", "技巧", "奏法", "주법", "Technik", "Tech", "Téc", "Téc", "Приём"}},

    // inspector
    {"inspector.title", {"NOTE INSPECTOR", "音符检查器", "音符檢閱器", "ノートインスペクター", "노트 인스펙터", "NOTEN-INSPEKTOR", "INSPECTEUR DE NOTE", "INSPECTOR DE NOTAS", "INSPETOR DE NOTAS", "ИНСПЕКТОР НОТ"}},
    {"inspector.session_title", {"SESSION TELEMETRY", "会话概况", "工作階段概況", "セッション情報", "세션 정보", "SESSION-TELEMETRIE", "TÉLÉMÉTRIE DE SESSION", "TELEMETRÍA DE SESIÓN", "TELEMETRIA DA SESSÃO", "ТЕЛЕМЕТРИЯ СЕССИИ"}},
    {"inspector.multi_title", {"MULTI-SELECTION", "多选", "多選", "複数選択", "다중 선택", "MEHRFACHAUSWAHL", "SÉLECTION MULTIPLE", "SELECCIÓN MÚLTIPLE", "SELEÇÃO MÚLTIPLA", "МНОЖЕСТВЕННЫЙ ВЫБОР"}},
    {"inspector.fret", {"Fret", "品位", "品位", "フレット", "프렛", "Bund", "Case", "Traste", "Traste", "Лад"}},
    {"inspector.string", {"String", "弦", "弦", "弦", "줄", "Saite", "Corde", "Cuerda", "Corda", "Струна"}},
    {"inspector.velocity", {"Velocity", "力度", "力度", "ベロシティ", "벨로시티", "Anschlagstärke", "Vélocité", "Velocidad", "Velocidade", "Сила удара"}},
    {"inspector.duration", {"Duration (ms)", "时长 (ms)", "時長 (ms)", "長さ (ms)", "길이 (ms)", "Dauer (ms)", "Durée (ms)", "Duración (ms)", "Duração (ms)", "Длительность (мс)"}},
    {"inspector.technique", {"Technique", "技巧", "技巧", "奏法", "주법", "Spieltechnik", "Technique", "Técnica", "Técnica", "Приём"}},
    {"inspector.alt_string", {"Alt String", "换弦", "換弦", "別の弦", "다른 줄", "Andere Saite", "Autre corde", "Otra cuerda", "Outra corda", "Другая струна"}},
    {"inspector.audition", {"Pluck", "拨弦", "撥弦", "弾く", "튕기기", "Zupfen", "Pincer", "Pulsar", "Tocar", "Щипок"}},
    {"inspector.transpose", {"Transpose", "移调", "移調", "移調", "조옮김", "Transponieren", "Transposer", "Transponer", "Transpor", "Транспонировать"}},
    {"inspector.notes_count", {"Bass Notes", "贝斯音符", "貝斯音符", "ベースノート", "베이스 노트", "Bassnoten", "Notes de basse", "Notas de bajo", "Notas de baixo", "Басовые ноты"}},
    {"inspector.chords_count", {"Chord Regions", "和弦区段", "和弦區段", "コード区間", "코드 구간", "Akkordbereiche", "Zones d’accords", "Regiones de acordes", "Regiões de acordes", "Участки аккордов"}},
    {"inspector.pitch_range", {"Pitch Range", "音域", "音域", "音域", "음역", "Tonumfang", "Tessiture", "Registro", "Extensão", "Диапазон"}},
    {"inspector.ai_models", {"Local AI Stack", "本地 AI 模型", "本機 AI 模型", "ローカル AI スタック", "로컬 AI 스택", "Lokaler KI-Stack", "Pile IA locale", "Pila de IA local", "Pilha de IA local", "Локальный ИИ-стек"}},
    {"inspector.models_ready", {"ONNX Ready", "ONNX 就绪", "ONNX 就緒", "ONNX 準備完了", "ONNX 준비됨", "ONNX bereit", "ONNX prêt", "ONNX listo", "ONNX pronto", "ONNX готов"}},
    {"inspector.models_missing", {"Models Missing", "缺少模型", "缺少模型", "モデルがありません", "모델 없음", "Modelle fehlen", "Modèles manquants", "Faltan modelos", "Modelos ausentes", "Нет моделей"}},
    {"inspector.select_first", {"Select First Note", "选择第一个音符", "選擇第一個音符", "最初のノートを選択", "첫 노트 선택", "Erste Note auswählen", "Sélectionner la première note", "Seleccionar primera nota", "Selecionar primeira nota", "Выбрать первую ноту"}},
    {"inspector.empty_hint", {"Open an audio track to extract stems & tab, load the built-in studio groove, or double-click any string lane to sketch a bassline.", "打开音频以提取分轨和六线谱，载入内置录音室律动，或双击任意弦道草拟贝斯线。", "開啟音訊以擷取分軌和六線譜，載入內建錄音室律動，或按兩下任一弦道草擬貝斯線。", "オーディオを開いてステムとタブを抽出するか、内蔵スタジオグルーヴを読み込むか、弦レーンをダブルクリックしてベースラインを描きましょう。", "오디오 트랙을 열어 스템과 타브를 추출하거나, 내장 스튜디오 그루브를 불러오거나, 줄 레인을 더블클릭해 베이스 라인을 그려 보세요.", "Öffnen Sie eine Audiospur, um Stems und Tabs zu gewinnen, laden Sie den eingebauten Studio-Groove oder doppelklicken Sie eine Saitenspur, um eine Basslinie zu skizzieren.", "Ouvrez une piste audio pour extraire les pistes et la tablature, chargez le groove studio intégré ou double-cliquez sur une corde pour esquisser une ligne de basse.", "Abre una pista de audio para extraer pistas y tablatura, carga el groove de estudio integrado o haz doble clic en una cuerda para esbozar una línea de bajo.", "Abra uma faixa de áudio para extrair faixas e tablatura, carregue o groove de estúdio integrado ou clique duas vezes em uma corda para esboçar uma linha de baixo.", "Откройте аудиотрек, чтобы выделить дорожки и табулатуру, загрузите встроенный студийный грув или дважды щёлкните по струне, чтобы набросать басовую линию."}},

    // mixer
    {"mixer.title", {"STEM MIX & PRACTICE", "分轨混音与练习", "分軌混音與練習", "ステムミックスと練習", "스템 믹스 및 연습", "STEM-MIX & ÜBEN", "MIXAGE DES PISTES & PRATIQUE", "MEZCLA DE PISTAS Y PRÁCTICA", "MIXAGEM DE FAIXAS E PRÁTICA", "МИКС ДОРОЖЕК И ПРАКТИКА"}},
    {"mixer.bass", {"Bass", "贝斯", "貝斯", "ベース", "베이스", "Bass", "Basse", "Bajo", "Baixo", "Бас"}},
    {"mixer.backing", {"Backing", "伴奏", "伴奏", "伴奏", "반주", "Begleitung", "Accompagnement", "Acompañamiento", "Acompanhamento", "Аккомпанемент"}},
    {"mixer.master", {"Master", "总线", "總線", "マスター", "마스터", "Master", "Master", "Máster", "Master", "Мастер"}},
    {"mixer.blend", {"Blend", "混合", "混合", "ブレンド", "블렌드", "Mischung", "Mélange", "Mezcla", "Mistura", "Смесь"}},
    {"mixer.orig", {"Orig", "原声", "原聲", "原音", "원음", "Orig", "Orig", "Orig", "Orig", "Ориг"}},
    {"mixer.backing_synth", {"+Synth", "+合成", "+合成", "+シンセ", "+신스", "+Synth", "+Synthé", "+Sint", "+Sint", "+Синт"}},
    {"mixer.full", {"Full", "完整", "完整", "フル", "전체", "Voll", "Complet", "Completo", "Completo", "Всё"}},
    {"mixer.bass_solo", {"Bass", "贝斯", "貝斯", "ベース", "베이스", "Bass", "Basse", "Bajo", "Baixo", "Бас"}},
    {"mixer.no_bass", {"NoBass", "消贝", "消貝", "抜き", "제거", "Ohne", "Sans", "Sin", "Sem", "Без"}},
    {"mixer.synth_only", {"Synth", "合成", "合成", "シンセ", "신스", "Synth", "Synthé", "Sint", "Sint", "Синт"}},
    {"mixer.boost", {"Boost", "增强", "增強", "ブースト", "부스트", "Boost", "Renfort", "Realce", "Reforço", "Усиление"}},
    {"mixer.speed", {"Speed", "速度", "速度", "速度", "속도", "Tempo", "Vitesse", "Velocidad", "Velocidade", "Скорость"}},
    {"mixer.pitch", {"Pitch", "音高", "音高", "ピッチ", "피치", "Tonhöhe", "Hauteur", "Tono", "Tom", "Высота"}},
    {"mixer.solo_tip", {"Solo this stem", "独奏此分轨", "獨奏此分軌", "このステムをソロ", "이 스템 솔로", "Diesen Stem solo schalten", "Mettre cette piste en solo", "Solo de esta pista", "Solo desta faixa", "Соло этой дорожки"}},
    {"mixer.mute_tip", {"Mute this stem", "静音此分轨", "靜音此分軌", "このステムをミュート", "이 스템 음소거", "Diesen Stem stummschalten", "Couper cette piste", "Silenciar esta pista", "Silenciar esta faixa", "Заглушить эту дорожку"}},
    {"mixer.synth", {"Synth", "合成", "合成", "シンセ", "신스", "Synth", "Synthé", "Sint", "Sint", "Синт"}},

    // tech
    {"tech.normal", {"Norm", "普通", "普通", "通常", "일반", "Norm", "Norm", "Norm", "Norm", "Обыч"}},
    {"tech.ghost", {"Ghost", "幽灵音", "幽靈音", "ゴースト", "고스트", "Ghost", "Fantôme", "Fantasma", "Fantasma", "Призрак"}},
    {"tech.hammer", {"H-On", "击弦", "擊弦", "ハンマ", "해머링", "H-On", "H-On", "H-On", "H-On", "Хаммер"}},
    {"tech.pull", {"P-Off", "勾弦", "勾弦", "プル", "풀링", "P-Off", "P-Off", "P-Off", "P-Off", "Пулл"}},
    {"tech.slide", {"Slide", "滑音", "滑音", "スライド", "슬라이드", "Slide", "Glissé", "Slide", "Slide", "Слайд"}},
    {"tech.slap", {"Slap", "击勾", "擊勾", "スラップ", "슬랩", "Slap", "Slap", "Slap", "Slap", "Слэп"}},

    // startup
    {"startup.title", {"Marrowline Studio", "Marrowline 贝斯工作室", "Marrowline 貝斯工作室", "Marrowline スタジオ", "Marrowline 스튜디오", "Marrowline Studio", "Marrowline Studio", "Marrowline Studio", "Marrowline Studio", "Marrowline Студия"}},
    {"startup.subtitle", {"Offline AI bass stem separation, tablature editing & practice workbench", "离线 AI 贝斯分轨、六线谱编辑与练习工作台", "離線 AI 貝斯分軌、六線譜編輯與練習工作台", "オフライン AI ベース分離、タブ譜編集と練習のワークベンチ", "오프라인 AI 베이스 분리, 타브 편집 및 연습 워크벤치", "Offline-KI-Basstrennung, Tab-Bearbeitung & Übungsplatz", "Séparation de basse par IA hors ligne, édition de tablature et atelier de pratique", "Separación de bajo con IA sin conexión, edición de tablatura y banco de práctica", "Separação de baixo com IA offline, edição de tablatura e bancada de prática", "Офлайн-ИИ: выделение баса, правка табулатуры и практика"}},
    {"startup.open_audio", {"Open Audio Track", "打开音频", "開啟音訊", "オーディオトラックを開く", "오디오 트랙 열기", "Audiospur öffnen", "Ouvrir une piste audio", "Abrir pista de audio", "Abrir faixa de áudio", "Открыть аудиотрек"}},
    {"startup.open_audio_desc", {"MP3, WAV, FLAC, M4A, OGG — separate & transcribe locally", "MP3、WAV、FLAC、M4A、OGG — 本地分轨与扒谱", "MP3、WAV、FLAC、M4A、OGG — 本機分軌與採譜", "MP3、WAV、FLAC、M4A、OGG — ローカルで分離・採譜", "MP3, WAV, FLAC, M4A, OGG — 로컬에서 분리 및 채보", "MP3, WAV, FLAC, M4A, OGG — lokal trennen & transkribieren", "MP3, WAV, FLAC, M4A, OGG — séparation et transcription en local", "MP3, WAV, FLAC, M4A, OGG — separa y transcribe en local", "MP3, WAV, FLAC, M4A, OGG — separe e transcreva localmente", "MP3, WAV, FLAC, M4A, OGG — разделение и транскрипция на компьютере"}},
    {"startup.open_project", {"Open .mlnproj Project", "打开 .mlnproj 项目", "開啟 .mlnproj 專案", ".mlnproj プロジェクトを開く", ".mlnproj 프로젝트 열기", ".mlnproj-Projekt öffnen", "Ouvrir un projet .mlnproj", "Abrir proyecto .mlnproj", "Abrir projeto .mlnproj", "Открыть проект .mlnproj"}},
    {"startup.open_project_desc", {"Resume a portable bundle with embedded stems & tab edits", "继续编辑内含分轨和六线谱修改的便携项目包", "繼續編輯內含分軌和六線譜修改的可攜專案包", "ステムとタブ編集を含むポータブルバンドルを再開", "스템과 타브 편집이 담긴 휴대용 번들 이어서 작업", "Ein portables Paket mit eingebetteten Stems & Tab-Änderungen fortsetzen", "Reprenez un paquet portable avec pistes et tablature intégrées", "Retoma un paquete portátil con pistas y ediciones de tablatura", "Retome um pacote portátil com faixas e edições de tablatura", "Продолжить работу с переносным пакетом с дорожками и правками"}},
    {"startup.try_groove", {"Explore Built-in Studio Groove", "体验内置录音室律动", "體驗內建錄音室律動", "内蔵スタジオグルーヴを試す", "내장 스튜디오 그루브 살펴보기", "Eingebauten Studio-Groove erkunden", "Découvrir le groove studio intégré", "Explora el groove de estudio integrado", "Explore o groove de estúdio integrado", "Попробовать встроенный студийный грув"}},
    {"startup.try_groove_desc", {"Midnight Pocket Groove · 112 BPM · E min · playable & editable", "Midnight Pocket Groove · 112 BPM · E 小调 · 可播放可编辑", "Midnight Pocket Groove · 112 BPM · E 小調 · 可播放可編輯", "Midnight Pocket Groove · 112 BPM · E マイナー · 再生・編集可能", "Midnight Pocket Groove · 112 BPM · E 단조 · 재생 및 편집 가능", "Midnight Pocket Groove · 112 BPM · e-Moll · spielbar & editierbar", "Midnight Pocket Groove · 112 BPM · mi mineur · jouable et modifiable", "Midnight Pocket Groove · 112 BPM · Mi menor · reproducible y editable", "Midnight Pocket Groove · 112 BPM · Mi menor · tocável e editável", "Midnight Pocket Groove · 112 BPM · ми минор · можно слушать и править"}},
    {"startup.recent", {"Recent Sessions", "最近的会话", "最近的工作階段", "最近のセッション", "최근 세션", "Letzte Sessions", "Sessions récentes", "Sesiones recientes", "Sessões recentes", "Недавние сессии"}},
    {"startup.btn_open_audio", {"Open Audio", "打开音频", "開啟音訊", "オーディオを開く", "오디오 열기", "Audio öffnen", "Ouvrir l’audio", "Abrir audio", "Abrir áudio", "Открыть аудио"}},
    {"startup.btn_open_project", {"Open Project", "打开项目", "開啟專案", "プロジェクトを開く", "프로젝트 열기", "Projekt öffnen", "Ouvrir le projet", "Abrir proyecto", "Abrir projeto", "Открыть проект"}},
    {"startup.btn_try_groove", {"Try Groove", "试听律动", "試聽律動", "グルーヴを試す", "그루브 체험", "Groove testen", "Essayer le groove", "Probar groove", "Experimentar groove", "Попробовать грув"}},

    // export
    {"export.title", {"Export Bass Session", "导出贝斯会话", "匯出貝斯工作階段", "ベースセッションを書き出し", "베이스 세션 내보내기", "Bass-Session exportieren", "Exporter la session de basse", "Exportar sesión de bajo", "Exportar sessão de baixo", "Экспорт басовой сессии"}},
    {"export.subtitle", {"Choose a delivery format for your bass transcription or practice stems", "为你的贝斯扒谱或练习分轨选择导出格式", "為你的貝斯採譜或練習分軌選擇匯出格式", "ベース採譜や練習用ステムの書き出し形式を選んでください", "베이스 채보나 연습용 스템의 내보내기 형식을 선택하세요", "Wählen Sie ein Format für Ihre Bass-Transkription oder Übungs-Stems", "Choisissez un format pour votre transcription de basse ou vos pistes d’entraînement", "Elige un formato para tu transcripción de bajo o tus pistas de práctica", "Escolha um formato para sua transcrição de baixo ou faixas de prática", "Выберите формат для транскрипции баса или дорожек для практики"}},
    {"export.midi", {"MIDI Bass Track (.mid)", "MIDI 贝斯轨 (.mid)", "MIDI 貝斯軌 (.mid)", "MIDI ベーストラック (.mid)", "MIDI 베이스 트랙 (.mid)", "MIDI-Bassspur (.mid)", "Piste de basse MIDI (.mid)", "Pista de bajo MIDI (.mid)", "Faixa de baixo MIDI (.mid)", "MIDI-дорожка баса (.mid)"}},
    {"export.midi_desc", {"DAW-ready SMF Type 1 with tempo, key & chord markers", "可直接用于 DAW 的 SMF 类型 1，含速度、调性与和弦标记", "可直接用於 DAW 的 SMF 類型 1，含速度、調性與和弦標記", "テンポ・キー・コードマーカー付きの DAW 対応 SMF タイプ 1", "템포, 조성, 코드 마커가 포함된 DAW용 SMF 타입 1", "DAW-fertiges SMF Typ 1 mit Tempo-, Tonart- & Akkordmarken", "SMF type 1 prêt pour la STAN avec tempo, tonalité et repères d’accords", "SMF tipo 1 listo para DAW con tempo, tonalidad y marcadores de acordes", "SMF tipo 1 pronto para DAW com andamento, tom e marcadores de acordes", "SMF тип 1 для DAW с темпом, тональностью и метками аккордов"}},
    {"export.pdf", {"Print-Ready Bass Tab PDF (.pdf)", "可打印贝斯六线谱 PDF (.pdf)", "可列印貝斯六線譜 PDF (.pdf)", "印刷用ベースタブ PDF (.pdf)", "인쇄용 베이스 타브 PDF (.pdf)", "Druckfertiges Bass-Tab-PDF (.pdf)", "PDF de tablature de basse prêt à imprimer (.pdf)", "PDF de tablatura de bajo para imprimir (.pdf)", "PDF de tablatura de baixo para impressão (.pdf)", "PDF табулатуры баса для печати (.pdf)"}},
    {"export.pdf_desc", {"Engraved 4/5-string bass tablature with chord symbols", "带和弦符号的 4/5 弦贝斯六线谱排版", "帶和弦符號的 4/5 弦貝斯六線譜排版", "コード記号付きの 4/5 弦ベースタブ譜", "코드 기호가 있는 4/5현 베이스 타브 악보", "Gesetzte 4/5-saitige Bass-Tabulatur mit Akkordsymbolen", "Tablature de basse 4/5 cordes gravée avec symboles d’accords", "Tablatura de bajo de 4/5 cuerdas con símbolos de acordes", "Tablatura de baixo de 4/5 cordas com símbolos de acordes", "Табулатура для 4/5-струнного баса с обозначениями аккордов"}},
    {"export.bass_wav", {"Isolated Bass Stem (.wav)", "分离的贝斯分轨 (.wav)", "分離的貝斯分軌 (.wav)", "分離したベースステム (.wav)", "분리된 베이스 스템 (.wav)", "Isolierter Bass-Stem (.wav)", "Piste de basse isolée (.wav)", "Pista de bajo aislada (.wav)", "Faixa de baixo isolada (.wav)", "Выделенная дорожка баса (.wav)"}},
    {"export.bass_wav_desc", {"High-resolution 44.1 kHz isolated bass track", "高解析度 44.1 kHz 独立贝斯音轨", "高解析度 44.1 kHz 獨立貝斯音軌", "高解像度 44.1 kHz の分離ベーストラック", "고해상도 44.1 kHz 분리 베이스 트랙", "Hochauflösende isolierte Bassspur mit 44,1 kHz", "Piste de basse isolée haute résolution à 44,1 kHz", "Pista de bajo aislada en alta resolución a 44,1 kHz", "Faixa de baixo isolada em alta resolução de 44,1 kHz", "Выделенный бас в высоком разрешении 44,1 кГц"}},
    {"export.nobass_wav", {"No-Bass Backing Track (.wav)", "去贝斯伴奏 (.wav)", "去貝斯伴奏 (.wav)", "ベース抜き伴奏 (.wav)", "베이스 제거 반주 (.wav)", "Begleitspur ohne Bass (.wav)", "Accompagnement sans basse (.wav)", "Acompañamiento sin bajo (.wav)", "Acompanhamento sem baixo (.wav)", "Минусовка без баса (.wav)"}},
    {"export.nobass_wav_desc", {"Play-along backing mix with bass cleanly removed", "干净移除贝斯的跟练伴奏混音", "乾淨移除貝斯的跟練伴奏混音", "ベースをきれいに取り除いた練習用伴奏ミックス", "베이스를 깔끔하게 제거한 연주용 반주 믹스", "Mitspiel-Begleitmix mit sauber entferntem Bass", "Mix d’accompagnement pour jouer, basse proprement retirée", "Mezcla para tocar encima con el bajo eliminado limpiamente", "Mix de acompanhamento para tocar junto, com o baixo removido", "Аккомпанемент для игры с чисто удалённым басом"}},
    {"export.text", {"Plain Text Tab & Notes (.txt)", "纯文本六线谱与音符 (.txt)", "純文字六線譜與音符 (.txt)", "テキストのタブとノート (.txt)", "텍스트 타브 및 노트 (.txt)", "Text-Tab & Noten (.txt)", "Tablature et notes en texte brut (.txt)", "Tablatura y notas en texto (.txt)", "Tablatura e notas em texto (.txt)", "Текстовая табулатура и ноты (.txt)"}},
    {"export.text_desc", {"Clean TSV note, fret & chord summary for quick review", "简洁的 TSV 音符、品位与和弦摘要，便于快速查看", "簡潔的 TSV 音符、品位與和弦摘要，便於快速檢視", "すばやく確認できる TSV 形式のノート・フレット・コード一覧", "빠르게 검토할 수 있는 TSV 노트, 프렛, 코드 요약", "Übersichtliche TSV-Liste von Noten, Bünden & Akkorden", "Résumé TSV clair des notes, cases et accords pour une relecture rapide", "Resumen TSV limpio de notas, trastes y acordes para revisar", "Resumo TSV limpo de notas, trastes e acordes para revisão rápida", "Сводка нот, ладов и аккордов в TSV для быстрой проверки"}},
    {"export.button", {"Export", "导出", "匯出", "書き出し", "내보내기", "Exportieren", "Exporter", "Exportar", "Exportar", "Экспорт"}},

    // settings
    {"settings.title", {"Studio Settings", "工作室设置", "工作室設定", "スタジオ設定", "스튜디오 설정", "Studio-Einstellungen", "Réglages du studio", "Ajustes del estudio", "Configurações do estúdio", "Настройки студии"}},
    {"settings.subtitle", {"Appearance, language, bass audition & studio workflow", "外观、语言、贝斯试听与工作流程", "外觀、語言、貝斯試聽與工作流程", "外観、言語、ベース試聴とスタジオのワークフロー", "모양, 언어, 베이스 미리 듣기 및 작업 흐름", "Erscheinungsbild, Sprache, Bass-Vorhören & Arbeitsablauf", "Apparence, langue, écoute de la basse et flux de travail", "Apariencia, idioma, escucha del bajo y flujo de trabajo", "Aparência, idioma, audição do baixo e fluxo de trabalho", "Оформление, язык, прослушивание баса и рабочий процесс"}},
    {"settings.sec_appearance", {"Appearance & Language", "外观与语言", "外觀與語言", "外観と言語", "모양 및 언어", "Erscheinungsbild & Sprache", "Apparence et langue", "Apariencia e idioma", "Aparência e idioma", "Оформление и язык"}},
    {"settings.sec_workflow", {"Workflow & Transcription", "工作流程与扒谱", "工作流程與採譜", "ワークフローと採譜", "작업 흐름 및 채보", "Arbeitsablauf & Transkription", "Flux de travail et transcription", "Flujo de trabajo y transcripción", "Fluxo de trabalho e transcrição", "Работа и транскрипция"}},
    {"settings.sec_about", {"About", "关于", "關於", "情報", "정보", "Über", "À propos", "Acerca de", "Sobre", "О программе"}},
    {"settings.theme_desc", {"Switch between dark studio, crisp daylight, or system theme", "在深色录音室、明亮日光或系统主题之间切换", "在深色錄音室、明亮日光或系統主題之間切換", "ダークスタジオ、明るいデイライト、システムテーマを切り替え", "어두운 스튜디오, 밝은 주간 또는 시스템 테마로 전환", "Zwischen dunklem Studio, hellem Tageslicht oder Systemdesign wechseln", "Basculez entre studio sombre, lumière du jour ou thème du système", "Cambia entre estudio oscuro, luz diurna o el tema del sistema", "Alterne entre estúdio escuro, luz do dia ou tema do sistema", "Тёмная студия, яркий дневной свет или тема системы"}},
    {"settings.accent_desc", {"Highlight color for active frets, playhead & faders", "用于当前品位、播放头和推子的高亮颜色", "用於目前品位、播放頭和推桿的強調顏色", "アクティブなフレット、再生位置、フェーダーの強調色", "활성 프렛, 재생 헤드, 페이더의 강조 색상", "Hervorhebungsfarbe für aktive Bünde, Abspielkopf & Fader", "Couleur de mise en valeur des cases actives, de la tête de lecture et des faders", "Color de realce para trastes activos, cabezal y faders", "Cor de destaque para trastes ativos, cursor e faders", "Цвет выделения ладов, курсора и фейдеров"}},
    {"settings.lang_label", {"Interface Language", "界面语言", "介面語言", "表示言語", "인터페이스 언어", "Oberflächensprache", "Langue de l’interface", "Idioma de la interfaz", "Idioma da interface", "Язык интерфейса"}},
    {"settings.lang_desc", {"Applies immediately across menus, cockpit & modals", "立即应用于菜单、操作台和对话框", "立即套用於選單、操作台和對話框", "メニュー、コックピット、ダイアログにすぐ反映されます", "메뉴, 조종석, 대화 상자에 즉시 적용됩니다", "Gilt sofort für Menüs, Cockpit & Dialoge", "S’applique aussitôt aux menus, au poste de pilotage et aux dialogues", "Se aplica al instante en menús, cabina y diálogos", "Aplica-se na hora a menus, cockpit e diálogos", "Сразу применяется к меню, панели и диалогам"}},
    {"settings.chord_desc", {"Show absolute chord names or key-relative scale degrees", "显示绝对和弦名或相对调性的级数", "顯示絕對和弦名或相對調性的級數", "絶対的なコードネームか、キーに対する度数を表示", "절대 코드 이름 또는 조성 기준 음도 표시", "Absolute Akkordnamen oder tonartbezogene Stufen anzeigen", "Afficher les noms d’accords absolus ou les degrés relatifs à la tonalité", "Muestra nombres de acordes absolutos o grados relativos a la tonalidad", "Mostrar nomes de acordes absolutos ou graus relativos ao tom", "Показывать названия аккордов или ступени относительно тональности"}},
    {"settings.follow_desc", {"Auto-scroll timeline with playhead during playback", "播放时时间线随播放头自动滚动", "播放時時間軸隨播放頭自動捲動", "再生中はタイムラインを再生位置に合わせて自動スクロール", "재생 중 타임라인이 재생 헤드를 따라 자동 스크롤", "Zeitleiste beim Abspielen mit dem Abspielkopf mitscrollen", "Faire défiler la timeline avec la tête de lecture pendant la lecture", "Desplaza la línea de tiempo con el cabezal durante la reproducción", "Rolar a linha do tempo com o cursor durante a reprodução", "Прокручивать шкалу времени за курсором при воспроизведении"}},
    {"settings.audition_desc", {"Play warm electric bass pluck when clicking notes or frets", "点击音符或品位时播放温暖的电贝斯拨弦声", "點選音符或品位時播放溫暖的電貝斯撥弦聲", "ノートやフレットをクリックすると温かいエレキベースの音を鳴らします", "노트나 프렛을 클릭하면 따뜻한 일렉 베이스 소리를 재생", "Beim Klicken auf Noten oder Bünde einen warmen E-Bass-Ton spielen", "Jouer un son chaud de basse électrique au clic sur une note ou une case", "Toca un cálido pulso de bajo eléctrico al pulsar notas o trastes", "Tocar um som quente de baixo elétrico ao clicar em notas ou trastes", "Играть тёплый звук бас-гитары при щелчке по нотам или ладам"}},
    {"settings.separate_desc", {"Isolate bass with HTDemucs before Basic Pitch + CREPE", "在 Basic Pitch + CREPE 之前用 HTDemucs 分离贝斯", "在 Basic Pitch + CREPE 之前用 HTDemucs 分離貝斯", "Basic Pitch + CREPE の前に HTDemucs でベースを分離", "Basic Pitch + CREPE 전에 HTDemucs로 베이스 분리", "Bass vor Basic Pitch + CREPE mit HTDemucs isolieren", "Isoler la basse avec HTDemucs avant Basic Pitch + CREPE", "Aísla el bajo con HTDemucs antes de Basic Pitch + CREPE", "Isolar o baixo com HTDemucs antes de Basic Pitch + CREPE", "Выделять бас через HTDemucs перед Basic Pitch + CREPE"}},
    {"settings.ai_label", {"Offline AI Pipeline", "离线 AI 流程", "離線 AI 流程", "オフライン AI パイプライン", "오프라인 AI 파이프라인", "Offline-KI-Pipeline", "Chaîne IA hors ligne", "Cadena de IA sin conexión", "Pipeline de IA offline", "Офлайн-конвейер ИИ"}},
    {"settings.ai_desc", {"HTDemucs Bass Specialist + Basic Pitch + CREPE — 100% local", "HTDemucs 贝斯专用模型 + Basic Pitch + CREPE — 100% 本地运行", "HTDemucs 貝斯專用模型 + Basic Pitch + CREPE — 100% 本機執行", "HTDemucs ベース特化モデル + Basic Pitch + CREPE — 100% ローカル", "HTDemucs 베이스 전용 모델 + Basic Pitch + CREPE — 100% 로컬", "HTDemucs-Bass-Spezialist + Basic Pitch + CREPE — 100 % lokal", "HTDemucs spécialiste basse + Basic Pitch + CREPE — 100 % local", "HTDemucs especialista en bajo + Basic Pitch + CREPE — 100 % local", "HTDemucs especialista em baixo + Basic Pitch + CREPE — 100% local", "HTDemucs для баса + Basic Pitch + CREPE — 100% локально"}},
    {"settings.save_failed", {"Settings could not be saved: {}", "无法保存设置：{}", "無法儲存設定：{}", "設定を保存できませんでした: {}", "설정을 저장할 수 없습니다: {}", "Die Einstellungen konnten nicht gespeichert werden: {}", "Impossible d’enregistrer les réglages : {}", "No se pudieron guardar los ajustes: {}", "Não foi possível salvar as configurações: {}", "Не удалось сохранить настройки: {}"}},
    {"settings.bad_file_kept", {"The old file will be kept as {} at the next change.", "下次更改时，旧文件将保留为 {}。", "下次變更時，舊檔案將保留為 {}。", "次の変更時に、古いファイルは {} として保存されます。", "다음에 변경할 때 이전 파일은 {}(으)로 보관됩니다.", "Die alte Datei wird bei der nächsten Änderung als {} aufbewahrt.", "L’ancien fichier sera conservé sous le nom {} à la prochaine modification.", "El archivo anterior se conservará como {} en el próximo cambio.", "O arquivo antigo será mantido como {} na próxima alteração.", "При следующем изменении старый файл будет сохранён как {}."}},
    {"settings.reason_then_note", {"{}. {}", "{}。{}", "{}。{}", "{}。{}", "{}. {}", "{}. {}", "{}. {}", "{}. {}", "{}. {}", "{}. {}"}},

    // shortcuts
    {"shortcuts.title", {"Keyboard Shortcuts", "快捷键速查", "快捷鍵速查", "キーボードショートカット", "키보드 단축키", "Tastaturkurzbefehle", "Raccourcis clavier", "Atajos de teclado", "Atalhos de teclado", "Сочетания клавиш"}},
    {"shortcuts.subtitle", {"Fast bassist editing and transport control", "贝斯手快速编辑与播放控制", "貝斯手快速編輯與播放控制", "ベーシストのための素早い編集と再生操作", "베이시스트를 위한 빠른 편집 및 재생 제어", "Schnelles Bearbeiten und Transportsteuerung für Bassisten", "Édition rapide et contrôle du transport pour bassistes", "Edición rápida y control de transporte para bajistas", "Edição rápida e controle de transporte para baixistas", "Быстрая правка и управление воспроизведением для басиста"}},
    {"shortcuts.fret_input", {"Direct Fret Input (e.g. 1 then 2 → Fret 12)", "直接输入品位（如 1 再 2 → 第 12 品）", "直接輸入品位（如 1 再 2 → 第 12 品）", "フレット直接入力（例: 1 の次に 2 → 12 フレット）", "프렛 직접 입력 (예: 1 다음 2 → 12프렛)", "Bund direkt eingeben (z. B. 1, dann 2 → Bund 12)", "Saisie directe de la case (ex. 1 puis 2 → case 12)", "Entrada directa de traste (p. ej., 1 y luego 2 → traste 12)", "Entrada direta de traste (ex.: 1 e depois 2 → traste 12)", "Прямой ввод лада (напр. 1, затем 2 → 12-й лад)"}},
    {"shortcuts.string_transpose", {"Change String / Alt+↑↓ Transpose Semitone", "换弦 / Alt+↑↓ 半音移调", "換弦 / Alt+↑↓ 半音移調", "弦の変更 / Alt+↑↓ 半音移調", "줄 변경 / Alt+↑↓ 반음 조옮김", "Saite wechseln / Alt+↑↓ um Halbton transponieren", "Changer de corde / Alt+↑↓ transposer d’un demi-ton", "Cambiar cuerda / Alt+↑↓ transponer semitono", "Trocar corda / Alt+↑↓ transpor semitom", "Сменить струну / Alt+↑↓ сдвиг на полутон"}},
    {"shortcuts.nudge", {"Nudge Note Timing (Shift = Fine)", "微调音符时间（Shift = 精细）", "微調音符時間（Shift = 精細）", "ノートのタイミングを微調整（Shift = 細かく）", "노트 타이밍 미세 이동 (Shift = 정밀)", "Notentiming verschieben (Umschalt = fein)", "Décaler la note (Maj = fin)", "Ajustar el tiempo de la nota (Mayús = fino)", "Ajustar tempo da nota (Shift = fino)", "Сдвиг ноты по времени (Shift — точно)"}},

    // about
    {"about.subtitle", {"Native offline AI bass transcription, tablature editor & practice studio", "原生离线 AI 贝斯扒谱、六线谱编辑器与练习工作室", "原生離線 AI 貝斯採譜、六線譜編輯器與練習工作室", "ネイティブのオフライン AI ベース採譜、タブ譜エディター、練習スタジオ", "네이티브 오프라인 AI 베이스 채보, 타브 편집기 및 연습 스튜디오", "Native Offline-KI-Basstranskription, Tab-Editor & Übungsstudio", "Transcription de basse par IA hors ligne, éditeur de tablature et studio de pratique", "Transcripción de bajo con IA sin conexión, editor de tablatura y estudio de práctica", "Transcrição de baixo com IA offline, editor de tablatura e estúdio de prática", "Офлайн-ИИ-транскрипция баса, редактор табулатуры и студия для практики"}},
    {"about.version", {"Version", "版本", "版本", "バージョン", "버전", "Version", "Version", "Versión", "Versão", "Версия"}},
    {"about.website", {"Website", "官方网站", "官方網站", "公式サイト", "웹사이트", "Website", "Site web", "Sitio web", "Site oficial", "Веб-сайт"}},

    // confirm
    {"confirm.unsaved_title", {"Unsaved Changes", "未保存的更改", "未儲存的變更", "未保存の変更", "저장되지 않은 변경 사항", "Ungespeicherte Änderungen", "Modifications non enregistrées", "Cambios sin guardar", "Alterações não salvas", "Несохранённые изменения"}},
    {"confirm.unsaved_body", {"Your bass tab edits have not been saved to a .mlnproj project yet.", "你的贝斯谱修改尚未保存到 .mlnproj 项目。", "你的貝斯譜修改尚未儲存到 .mlnproj 專案。", "ベースタブの編集はまだ .mlnproj プロジェクトに保存されていません。", "베이스 타브 편집 내용이 아직 .mlnproj 프로젝트에 저장되지 않았습니다.", "Ihre Bass-Tab-Änderungen sind noch nicht in einem .mlnproj-Projekt gespeichert.", "Vos modifications de tablature ne sont pas encore enregistrées dans un projet .mlnproj.", "Tus cambios en la tablatura aún no se han guardado en un proyecto .mlnproj.", "Suas edições de tablatura ainda não foram salvas em um projeto .mlnproj.", "Правки табулатуры ещё не сохранены в проект .mlnproj."}},
    {"confirm.discard", {"Discard Changes", "放弃更改", "捨棄變更", "変更を破棄", "변경 사항 버리기", "Änderungen verwerfen", "Ignorer les modifications", "Descartar cambios", "Descartar alterações", "Сбросить изменения"}},

    {"confirm.replace_edits_title", {"Replace your edits?", "替换你的修改？", "取代你的修改？", "編集内容を置き換えますか？", "편집 내용을 바꾸시겠습니까?", "Ihre Änderungen ersetzen?", "Remplacer vos modifications ?", "¿Reemplazar tus cambios?", "Substituir suas edições?", "Заменить ваши правки?"}},
    {"confirm.replace_edits_body", {"A new transcription replaces the notes you have edited. Undo brings them back.", "新的扒谱会替换你修改过的音符，撤销即可找回。", "新的採譜會取代你修改過的音符，復原即可找回。", "新しい採譜で編集したノートが置き換わります。元に戻すで復元できます。", "새 채보가 편집한 음표를 대체합니다. 실행 취소로 되돌릴 수 있습니다.", "Eine neue Transkription ersetzt die Noten, die Sie bearbeitet haben. Rückgängig holt sie zurück.", "Une nouvelle transcription remplace les notes que vous avez modifiées. Annuler les rétablit.", "Una nueva transcripción reemplaza las notas que editaste. Deshacer las recupera.", "Uma nova transcrição substitui as notas que você editou. Desfazer as traz de volta.", "Новая транскрипция заменит отредактированные ноты. «Отменить» вернёт их."}},
    {"confirm.replace", {"Replace", "替换", "取代", "置き換える", "바꾸기", "Ersetzen", "Remplacer", "Reemplazar", "Substituir", "Заменить"}},

    // transcription
    {"transcribe.left_out_try", {"{count} notes below {note} were left out — try {tuning}", "低于 {note} 的 {count} 个音符未被收录——试试 {tuning}", "低於 {note} 的 {count} 個音符未被收錄——試試 {tuning}", "{note} より低い {count} 個のノートは除外されました — {tuning} をお試しください", "{note}보다 낮은 음표 {count}개가 제외되었습니다 — {tuning}을(를) 사용해 보세요", "{count} Noten unter {note} wurden ausgelassen – versuchen Sie {tuning}", "{count} notes sous {note} ont été écartées — essayez {tuning}", "Se omitieron {count} notas por debajo de {note}: prueba {tuning}", "{count} notas abaixo de {note} foram deixadas de fora — experimente {tuning}", "{count} нот ниже {note} пропущено — попробуйте {tuning}"}},
    {"transcribe.left_out", {"{count} notes below {note} were left out", "低于 {note} 的 {count} 个音符未被收录", "低於 {note} 的 {count} 個音符未被收錄", "{note} より低い {count} 個のノートは除外されました", "{note}보다 낮은 음표 {count}개가 제외되었습니다", "{count} Noten unter {note} wurden ausgelassen", "{count} notes sous {note} ont été écartées", "Se omitieron {count} notas por debajo de {note}", "{count} notas abaixo de {note} foram deixadas de fora", "{count} нот ниже {note} пропущено"}},
    {"transcribe.no_separation", {"Transcribed {notes} bass notes & {chords} chords without bass separation — the separation model {model} is missing", "已完成 AI 扒谱：识别 {notes} 个贝斯音符与 {chords} 个和弦，但未分离贝斯——缺少分离模型 {model}", "已完成 AI 採譜：辨識 {notes} 個貝斯音符與 {chords} 個和弦，但未分離貝斯——缺少分離模型 {model}", "{notes} 個のベースノートと {chords} 個のコードを採譜しましたが、ベースは分離されていません — 分離モデル {model} がありません", "베이스 노트 {notes}개와 코드 {chords}개를 채보했지만 베이스는 분리되지 않았습니다 — 분리 모델 {model}이(가) 없습니다", "{notes} Bassnoten und {chords} Akkorde ohne Basstrennung transkribiert – das Trennmodell {model} fehlt", "{notes} notes de basse et {chords} accords transcrits sans séparation de la basse — le modèle de séparation {model} est absent", "Se transcribieron {notes} notas de bajo y {chords} acordes sin separar el bajo: falta el modelo de separación {model}", "{notes} notas de baixo e {chords} acordes transcritos sem separar o baixo — o modelo de separação {model} não foi encontrado", "Распознано нот баса: {notes}, аккордов: {chords} — без отделения баса: нет модели разделения {model}"}},
    {"status.left_out", {"{count} below {note} left out", "低于 {note} 的 {count} 个未收录", "低於 {note} 的 {count} 個未收錄", "{note} 未満 {count} 個除外", "{note} 미만 {count}개 제외", "{count} unter {note} ausgelassen", "{count} sous {note} écartées", "{count} bajo {note} omitidas", "{count} abaixo de {note} omitidas", "{count} ниже {note} пропущено"}},

    // drop
    {"drop.hint", {"Drop audio file or .mlnproj project to open", "拖放音频文件或 .mlnproj 项目以打开", "拖放音訊檔案或 .mlnproj 專案以開啟", "オーディオファイルまたは .mlnproj プロジェクトをドロップして開く", "오디오 파일이나 .mlnproj 프로젝트를 놓아 열기", "Audiodatei oder .mlnproj-Projekt zum Öffnen ablegen", "Déposez un fichier audio ou un projet .mlnproj pour l’ouvrir", "Suelta un archivo de audio o un proyecto .mlnproj para abrirlo", "Solte um arquivo de áudio ou projeto .mlnproj para abrir", "Перетащите аудиофайл или проект .mlnproj, чтобы открыть"}},

    // English and Chinese only: status line, progress labels, toasts, worker errors and short view labels
    english_chinese("common.notes", "notes", "音符"),
    english_chinese("status.playing", "Playing", "播放中"),
    english_chinese("status.ready", "Ready", "就绪"),
    english_chinese("status.builtin_groove", "Built-in Groove", "内置示例律动"),
    english_chinese("status.empty", "Ready · Drop an audio file or press Ctrl+O to begin", "就绪 · 拖入音频文件或按 Ctrl+O 开始扒谱"),
    english_chinese("job.preparing_demo", "Preparing built-in studio groove…", "正在准备内置示例律动…"),
    english_chinese("job.starting_analysis", "Starting local AI bass analysis…", "正在启动本地 AI 分轨与扒谱…"),
    english_chinese("job.rendering_synth", "Rendering synth track…", "正在渲染合成音轨…"),
    english_chinese("toast.busy", "Wait for the current task to finish", "请等待当前任务完成"),
    english_chinese("toast.source_unavailable", "Source audio is unavailable. Restore the file and save again.", "原音频不可用，请恢复原文件后再保存。"),
    english_chinese("toast.demo_loaded", "Loaded Midnight Pocket Groove", "已载入内置示例：Midnight Pocket Groove"),
    english_chinese("toast.quantized", "Quantized {count} notes to {grid} grid", "已按 {grid} 网格量化 {count} 个音符"),
    english_chinese("toast.already_aligned", "All notes already aligned to {grid} grid", "全部音符已对齐 {grid} 网格"),
    english_chinese("toast.stems_ready", "Bass & backing stems ready — transcribing bass notes…", "贝斯与伴奏分轨已就绪（可先独奏/试听），正在识别贝斯音符…"),
    english_chinese("toast.cancelled", "Job cancelled", "任务已取消"),
    english_chinese("toast.worker_unavailable", "Background worker is unavailable", "后台任务服务不可用"),
    english_chinese("toast.fingering_optimized", "Optimized ergonomic bass fingering", "已智能优化贝斯把位指法"),
    english_chinese("toast.part_unreadable", "Part of this recording could not be read and is left out", "此录音有一部分无法读取，已略去"),
    english_chinese("toast.nothing_to_play", "Open an audio file or add bass notes first", "请先打开音频文件或在谱面上添加音符"),
    english_chinese("worker_error.runtime", "Local AI runtime (ONNX Runtime) could not be loaded. Please reinstall Marrowline to restore the runtime library.", "本地 AI 运行库 (ONNX Runtime) 加载失败，请重新安装 Marrowline 以修复运行库完整性。"),
    english_chinese("worker_error.basic_pitch_missing", "Basic Pitch AI model file is missing from application resources.", "缺少本地 Basic Pitch AI 模型文件。"),
    english_chinese("worker_error.crepe_missing", "CREPE AI model file is missing from application resources.", "缺少本地 CREPE AI 模型文件。"),
    english_chinese("worker_error.cancelled", "Operation cancelled.", "操作已取消。"),
    {"worker_error.recording_longer_than", {"This recording is longer than the {limit} Marrowline opens on this machine.", "这段录音超过了 Marrowline 在这台电脑上可打开的 {limit}。", "這段錄音超過了 Marrowline 在這台電腦上可開啟的 {limit}。", "この録音は、このコンピューターで Marrowline が開ける {limit} を超えています。", "이 녹음은 이 컴퓨터에서 Marrowline이 열 수 있는 {limit}보다 깁니다.", "Diese Aufnahme ist länger als die {limit}, die Marrowline auf diesem Rechner öffnet.", "Cet enregistrement dépasse les {limit} que Marrowline ouvre sur cet ordinateur.", "Esta grabación dura más de los {limit} que Marrowline abre en este equipo.", "Esta gravação passa dos {limit} que o Marrowline abre neste computador.", "Эта запись длиннее {limit}, которые Marrowline может открыть на этом компьютере."}},
    {"worker_error.recording_memory", {"This recording's channels and sample rate decode to more than the {size} of samples Marrowline opens on this machine (as much as {limit} of stereo at 48 kHz).", "这段录音的声道数和采样率解码后超过 Marrowline 在这台电脑上可打开的 {size} 采样数据（相当于 {limit}的 48 kHz 立体声）。", "這段錄音的聲道數與取樣率解碼後超過 Marrowline 在這台電腦上可開啟的 {size} 取樣資料（相當於 {limit}的 48 kHz 立體聲）。", "この録音はチャンネル数とサンプルレートにより、デコード後のサンプルが、このコンピューターで Marrowline が開ける {size}（48 kHz ステレオ {limit} 相当）を超えます。", "이 녹음은 채널 수와 샘플레이트 때문에 디코딩된 샘플이 이 컴퓨터에서 Marrowline이 열 수 있는 {size}(48 kHz 스테레오 {limit} 분량)를 넘습니다.", "Die Kanäle und die Abtastrate dieser Aufnahme ergeben dekodiert mehr als die {size} an Samples, die Marrowline auf diesem Rechner öffnet (so viel wie {limit} Stereo bei 48 kHz).", "Avec ses canaux et sa fréquence d’échantillonnage, cet enregistrement dépasse une fois décodé les {size} d’échantillons que Marrowline ouvre sur cet ordinateur (autant que {limit} de stéréo à 48 kHz).", "Por sus canales y su frecuencia de muestreo, esta grabación decodificada supera los {size} de muestras que Marrowline abre en este equipo (lo que ocupan {limit} de estéreo a 48 kHz).", "Pelos seus canais e taxa de amostragem, esta gravação decodificada passa dos {size} de amostras que o Marrowline abre neste computador (o mesmo que {limit} de estéreo a 48 kHz).", "Из-за числа каналов и частоты дискретизации эта запись после декодирования занимает больше {size} сэмплов, которые Marrowline открывает на этом компьютере (столько же, сколько {limit} стерео при 48 кГц)."}},
    {"worker_error.no_audio", {"The file '{file}' holds no audio.", "文件“{file}”中没有音频。", "檔案「{file}」中沒有音訊。", "ファイル「{file}」には音声がありません。", "파일 '{file}'에 오디오가 없습니다.", "Die Datei „{file}“ enthält keinen Ton.", "Le fichier « {file} » ne contient aucun son.", "El archivo «{file}» no contiene audio.", "O arquivo “{file}” não contém áudio.", "Файл «{file}» не содержит звука."}},
    // playback that fell behind: the notice and its parts
    {"playback.stall", {"Playback fell behind on a busy computer: {what}", "电脑繁忙，播放未能跟上：{what}", "電腦忙碌，播放未能跟上：{what}", "コンピューターが混み合っているため再生が遅れました：{what}", "컴퓨터가 바빠 재생이 밀렸습니다: {what}", "Die Wiedergabe kam auf dem ausgelasteten Computer nicht mit: {what}", "La lecture a pris du retard sur un ordinateur très occupé : {what}", "La reproducción se retrasó porque el equipo está muy ocupado: {what}", "A reprodução atrasou porque o computador está sobrecarregado: {what}", "Воспроизведение не успевало на загруженном компьютере: {what}"}},
    {"playback.stall_dry_once", {"the sound output ran dry once", "音频输出断流 1 次", "音訊輸出斷流 1 次", "音声出力の途切れ 1 回", "사운드 출력이 1번 끊김", "die Tonausgabe lief einmal leer", "la sortie son a manqué de données une fois", "la salida de sonido se quedó sin datos una vez", "a saída de som ficou sem dados uma vez", "звуковой вывод один раз остался без данных"}},
    {"playback.stall_dry", {"the sound output ran dry {count} times", "音频输出断流 {count} 次", "音訊輸出斷流 {count} 次", "音声出力の途切れ {count} 回", "사운드 출력이 {count}번 끊김", "die Tonausgabe lief {count}-mal leer", "la sortie son a manqué de données {count} fois", "la salida de sonido se quedó sin datos {count} veces", "a saída de som ficou sem dados {count} vezes", "число перебоев звукового вывода — {count}"}},
    {"playback.stall_stopped_once", {"the sound stopped once for {time}", "声音中断 1 次，共 {time}", "聲音中斷 1 次，共 {time}", "音が 1 回 {time}途切れました", "소리가 1번 {time} 동안 끊김", "der Ton setzte einmal {time} lang aus", "le son s'est interrompu une fois pendant {time}", "el sonido se cortó una vez durante {time}", "o som parou uma vez por {time}", "звук один раз прервался на {time}"}},
    {"playback.stall_stopped", {"the sound stopped {count} times, {time} in all", "声音中断 {count} 次，共 {time}", "聲音中斷 {count} 次，共 {time}", "音が {count} 回、合計 {time}途切れました", "소리가 {count}번, 모두 {time} 동안 끊김", "der Ton setzte {count}-mal aus, insgesamt {time}", "le son s'est interrompu {count} fois, {time} en tout", "el sonido se cortó {count} veces, {time} en total", "o som parou {count} vezes, {time} no total", "звук прерывался {count} раз, всего {time}"}},
    {"playback.stall_unconverted", {"a track played unconverted for {time}", "一条音轨未经转换播放了 {time}", "一條音軌未經轉換播放了 {time}", "未変換のトラックを {time}再生", "트랙이 {time} 동안 변환 없이 재생됨", "eine Spur lief {time} lang unkonvertiert", "une piste a été lue sans conversion pendant {time}", "una pista sonó sin convertir durante {time}", "uma faixa tocou sem conversão por {time}", "дорожка {time} звучала без преобразования"}},
    {"playback.stall_waited", {"playback waited {time} for a track", "播放等待音轨 {time}", "播放等待音軌 {time}", "トラックを {time}待機", "트랙을 기다리느라 재생이 {time} 멈춤", "die Wiedergabe wartete {time} auf eine Spur", "la lecture a attendu une piste pendant {time}", "la reproducción esperó {time} a una pista", "a reprodução esperou {time} por uma faixa", "воспроизведение {time} ждало дорожку"}},
    {"playback.stall_separator", {", ", "，", "，", "、", ", ", ", ", ", ", ", ", ", ", ", "}},
    {"playback.stall_ms", {"{ms} ms", "{ms} 毫秒", "{ms} 毫秒", "{ms} ミリ秒", "{ms}밀리초", "{ms} ms", "{ms} ms", "{ms} ms", "{ms} ms", "{ms} мс"}},
    {"playback.stall_seconds", {"{seconds} s", "{seconds} 秒", "{seconds} 秒", "{seconds} 秒", "{seconds}초", "{seconds} s", "{seconds} s", "{seconds} s", "{seconds} s", "{seconds} с"}},
    {"playback.decimal_mark", {".", ".", ".", ".", ".", ",", ",", ",", ",", ","}},
    {"duration.hours", {"h", "小时", "小時", "時間", "시간", "h", "h", "h", "h", "ч"}},
    {"duration.minutes", {"min", "分钟", "分鐘", "分", "분", "min", "min", "min", "min", "мин"}},
    english_chinese("inspector.ms", "ms", "时长"),
    english_chinese("inspector.vel_short", "Vel", "力"),
    english_chinese("inspector.soft", "pp", "轻"),
    english_chinese("inspector.loud", "ff", "强"),
    english_chinese("roll.pitch", "PITCH", "音高"),
    english_chinese("roll.velocity", "VELOCITY", "力度"),
    // Only Simplified Chinese has its own text here.
    {"toast.transcribed", {"Transcribed {notes} bass notes & {chords} chords", "已完成 AI 扒谱：识别 {notes} 个贝斯音符与 {chords} 个和弦", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords", "Transcribed {notes} bass notes & {chords} chords"}},
};
// clang-format on

constexpr tessel::CatalogTables tables{rows};

}  // namespace

// The one way into this file's data; the rows and the tables over them are compile-time constants,
// so a lookup needs no set-up and no lock. Most rows use named placeholders, which a translation
// may reorder. "settings.save_failed" and "settings.reason_then_note" are different:
// settings_link.cpp passes them to fmt as run-time format strings with plain {} marks. The first
// takes one value, the second the reason and then the note, in that order. The compiler does not
// check these texts, and a malformed one makes fmt throw when the message is built.
tessel::Catalog app_catalog_tables(std::uint8_t active) noexcept { return tables.catalog(active); }

}  // namespace mln::app::detail
