import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Extras 1.4
import QtQuick.Layouts 1.3
import halvorn.ns.qt.launcher 1.0

// Sample sentences of thirty languages and accents, recorded beforehand and
// played with aplay. The speech services would hold the sound device, so
// the page stops all of them when it opens.
Item {
    id: page
    objectName: "ttsDemoPage"

    readonly property real designScale: width / 800
    readonly property string recordingsFolder: "resources/audio/tts_demo/"
    readonly property var utteranceTypes: ["error", "param", "status"]

    // Position in the language column: the name shown, the language code
    // and the file base of its recordings.
    readonly property var languages: [
        { name: "English USA", code: "en-us", base: "en_us_v1.0.1" },
        { name: "Finish Finland", code: "fi-fi", base: "fi_fi_v1.0.1" },
        { name: "French Canada", code: "fr-ca", base: "fr_ca_v1.0.1" },
        { name: "French France", code: "fr-fr", base: "fr_fr_v1.0.1" },
        { name: "German Germany", code: "de-de", base: "de_de_v1.0.1" },
        { name: "Greek Greece", code: "gr-gr", base: "gr_gr_v1.0.1" },
        { name: "Italian Italy", code: "it-it", base: "it_it_v1.0.1" },
        { name: "Japanese Japan", code: "jp-jp", base: "jp_jp_v1.0.0" },
        { name: "Korea Korea South", code: "ko-ko", base: "ko_ko_v1.0.0" },
        { name: "Mandarin China", code: "cn-cn", base: "cn-cn_v1.0.0" },
        { name: "Norwegian Norway", code: "no-no", base: "no_no_v1.0.1" },
        { name: "Polish Poland", code: "pl-pl", base: "pl_pl_v1.0.1" },
        { name: "Portuguese Brazil", code: "pt-br", base: "pt_br_v1.0.1" },
        { name: "Portuguese Portugal", code: "pt-pt", base: "pt_pt_v1.0.1" },
        { name: "Russian Russia", code: "ru-ru", base: "ru_ru_v1.0.1" },
        { name: "Sichuanese China", code: "si-cn", base: "si_cn_v1.0.0" },
        { name: "Spanish Spain", code: "sp-es", base: "sp_es_v1.0.1" },
        { name: "Spanish Mexico", code: "sp-mx", base: "sp_mx_v1.0.1" },
        { name: "Swedish Sweden", code: "sw-sw", base: "sw_sw_v1.0.1" },
        { name: "Thai Thailand", code: "th-th", base: "th_th_v1.0.0" },
        { name: "Turkish Turkey", code: "tr-tr", base: "tr_tr_v1.0.1" },
        { name: "Arabic Worldwide", code: "ar-ww", base: "ar_ww_v1.0.1" },
        { name: "Bulgarian Bulgaria", code: "bg-bg", base: "bg_bg_v1.0.1" },
        { name: "Cantonese Hong Kong", code: "ca-hk", base: "ca_hk_v1.0.0" },
        { name: "Czech Czech Republic", code: "cz-cz", base: "cz_cz_v1.0.1" },
        { name: "Danish Denmark", code: "da-da", base: "da_da_v1.0.1" },
        { name: "Dutch The Netherlands", code: "du-nl", base: "du_nl_v1.0.1" },
        { name: "English Australia", code: "en-au", base: "en_au_v1.0.1" },
        { name: "English Great Britain", code: "en-gb", base: "en_gb_v1.0.1" },
        { name: "English India", code: "en-in", base: "en_in_v1.0.1" }
    ]

    function getLanguageCodeAtPosition(position) {
        return languages[position].code
    }

    function getUtteranceTypeAtPosition(position) {
        return utteranceTypes[position]
    }

    function getTtsFileBase(code) {
        for (var i = 0; i < languages.length; ++i) {
            if (languages[i].code === code)
                return languages[i].base
        }
        return ""
    }

    function languageNames() {
        var names = []
        for (var i = 0; i < languages.length; ++i)
            names.push(languages[i].name)
        return names
    }

    // The recording of a language and sentence kind, relative to the
    // panel's working directory.
    function ttsFilePath(code, kind) {
        return recordingsFolder + code + "/" + getTtsFileBase(code) + "_" + kind + ".wav"
    }

    // Built from the page's own tables only; the path is quoted for the shell.
    function playCommand(code, kind) {
        return "aplay \"" + ttsFilePath(code, kind) + "\" & > /dev/null"
    }

    // A column that is still being built has no current entry yet: its first counts.
    function selectedPosition(column) {
        return column.currentIndex > 0 ? column.currentIndex : 0
    }

    function selectedCode() {
        return getLanguageCodeAtPosition(selectedPosition(languageColumn))
    }

    function selectedKind() {
        return getUtteranceTypeAtPosition(selectedPosition(utteranceColumn))
    }

    function updateUtterances() {
        utteranceColumn.role = selectedCode().replace("-", "")
    }

    function onPlayClicked() {
        launcher.call_system_delayed("killall aplay 2> /dev/null", 500)
        launcher.call_system(playCommand(selectedCode(), selectedKind()))
    }

    function onStopClicked() {
        launcher.call_system_delayed("killall aplay 2> /dev/null", 500)
    }

    function audioloopCommands() {
        var services = ["tev-demo-todo-ged.service", "tev-demo-todo-enu.service", "tev-demo-wm-enu.service",
                        "tev-demo-wm-eng.service", "tev-demo-wm-frf.service", "tev-demo-wm-mkm.service",
                        "tev-demo-wm-mnc.service", "tev-demo-wm-ged.service"]
        var commands = []
        for (var i = 0; i < services.length; ++i)
            commands.push("systemctl stop " + services[i])
        return commands
    }

    function resetAudioloop() {
        launcher.call_system("killall aplay 2> /dev/null")
        var commands = audioloopCommands()
        for (var i = 0; i < commands.length; ++i)
            launcher.launch(commands[i])
    }

    Launcher { id: launcher }

    // The three sentences of every language, one role a language code
    // without its hyphen.
    ListModel {
        id: utterances
        ListElement {
            enus: "Error E15 occurred: possible..."
            fifi: "Virhe 1E15 ilmeni - Mahdollisia..."
            frca: "L'erreur E15 s'est produite..."
            frfr: "L'erreur E15 s'est produite..."
            dede: "Fehler E15 aufgetreten - Mögliche..."
            grgr: "Εμφανίστηκε το σφάλμα E15..."
            itit: "Si è verificato l'errore E15..."
            jpjp: "エラーE15が発生しました - 考えら..."
            koko: "오류 E15 발생 - 가능한 원인은 다..."
            cncn: "发生错误E15 - 可能的原因是。阀门..."
            nono: "Feil E15 oppstod - Mulige årsaker er..."
            plpl: "Wystąpił błąd E15 - Możliwe..."
            ptbr: "O erro E15 ocorreu - As causas..."
            ptpt: "O erro E15 ocorreu - As causas..."
            ruru: "Возникла ошибка E15..."
            sicn: "发生错误E15 - 可能的原因是。阀门..."
            spes: "Se ha producido el error E15..."
            spmx: "Se ha producido el error E15..."
            swsw: "Fel E15 inträffade - Möjliga orsaker..."
            thth: "เกิดข้อผิดพลาด E15 - สาเหตุที่เป็นไป..."
            trtr: "Hata E15 oluştu - Olası nedenler..."
            arww: "تملة هي: انسداد الصمام أو تغيرت ظر..."
            bgbg: "Възникнала е грешка E15..."
            cahk: "发生错误E15 - 可能的原因是。阀门..."
            czcz: "Vyskytla se chyba E15 - Možné..."
            dada: "Fejl E15 er opstået - Mulige årsager..."
            dunl: "Fout E15 opgetreden - Mogelijke..."
            enau: "Error E15 occurred: possible..."
            engb: "Error E15 occurred: possible..."
            enin: "Error E15 occurred: possible..."
        }
        ListElement {
            enus: "OK, temperature is set to 21 degrees"
            fifi: "OK, lämpötila on asetettu 21..."
            frca: "OK, la température est réglée sur..."
            frfr: "OK, la température est réglée sur..."
            dede: "OK, Temperatur ist auf 21 Grad..."
            grgr: "OK, η θερμοκρασία έχει ρυθμιστεί..."
            itit: "OK, la temperatura è impostata su..."
            jpjp: "OK、温度は21度に設定されています"
            koko: "알겠습니다. 온도를 21도로 설정했..."
            cncn: "好的，温度设置为21度"
            nono: "OK, temperaturen er satt til 21..."
            plpl: "OK, temperatura jest ustawiona na..."
            ptbr: "OK, a temperatura está definida..."
            ptpt: "OK, a temperatura está definida..."
            ruru: "OK, температура установлена..."
            sicn: "好的，温度设置为21度"
            spes: "Bien, la temperatura está ajustada..."
            spmx: "Bien, la temperatura está ajustada..."
            swsw: "OK, temperaturen är inställd på 21..."
            thth: "โอเค ตั้งอุณหภูมิไว้ที่ 21 องศา"
            trtr: "Tamam, sıcaklık 21 dereceye..."
            arww: "حسنًا ، تم ضبط درجة الحرارة على 21..."
            bgbg: "Добре, температурата е..."
            cahk: "好的，温度设置为21度"
            czcz: "OK, teplota je nastavena na 21..."
            dada: "OK, temperaturen er indstillet til 21..."
            dunl: "OK, temperatuur is ingesteld op 21..."
            enau: "OK, temperature is set to 21 degrees"
            engb: "OK, temperature is set to 21 degrees"
            enin: "OK, temperature is set to 21 degrees"
        }
        ListElement {
            enus: "The flow rate is 60 liters per minute"
            fifi: "Virtausnopeus on 60 litraa..."
            frca: "Le débit est de 60 litres par minute"
            frfr: "Le débit est de 60 litres par minute"
            dede: "Die Durchflussrate beträgt 60 Liter..."
            grgr: "Ο ρυθμός ροής είναι 60 λίτρα ανά..."
            itit: "La portata è di 60 litri al minuto"
            jpjp: "流量は60リットル/分"
            koko: "유속은 분당 60리터입니다."
            cncn: "流速为每分钟60升"
            nono: "Strømningshastigheten er 60 liter..."
            plpl: "Natężenie przepływu wynosi 60..."
            ptbr: "A vazão é de 60 litros por minuto"
            ptpt: "A vazão é de 60 litros por minuto"
            ruru: "Скорость потока составляет 60..."
            sicn: "流速为每分钟60升"
            spes: "El caudal es de 60 litros por minuto"
            spmx: "El caudal es de 60 litros por minuto"
            swsw: "Flödeshastigheten är 60 liter..."
            thth: "อัตราการไหล 60 ลิตรต่อนาที"
            trtr: "Akış hızı dakikada 60 litredir."
            arww: "معدل التدفق 60 لترًا في الدقيقة."
            bgbg: "Дебитът е 60 литра в минута."
            cahk: "流速为每分钟60升"
            czcz: "Průtok je 60 litrů za minutu"
            dada: "Gennemstrømningshastigheden er..."
            dunl: "Het debiet is 60 liter per minuut"
            enau: "The flow rate is 60 liters per minute"
            engb: "The flow rate is 60 liters per minute"
            enin: "The flow rate is 60 liters per minute"
        }
    }

    TextMetrics {
        id: letterWidth
        font.bold: true
        text: "M"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: page.designScale * 20

        Menubar {}

        Label {
            text: " "
            scale: 2.3
            Layout.alignment: Qt.AlignHCenter
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            scale: page.designScale
            spacing: 20
            Button {
                objectName: "sayButton"
                text: "Say"
                onClicked: page.onPlayClicked()
            }
            Button {
                objectName: "stopButton"
                text: "Stop"
                onClicked: page.onStopClicked()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Tumbler {
                id: tumbler
                objectName: "tumbler"
                anchors.centerIn: parent
                scale: page.designScale
                TumblerColumn {
                    id: languageColumn
                    model: page.languageNames()
                    width: letterWidth.advanceWidth * (14 + 1.5)
                    onCurrentIndexChanged: page.updateUtterances()
                }
                TumblerColumn {
                    id: utteranceColumn
                    objectName: "utteranceColumn"
                    model: utterances
                    role: "enus"
                    width: letterWidth.advanceWidth * (23 + 1.5)
                }
            }
        }
    }

    Component.onCompleted: {
        resetAudioloop()
        updateUtterances()
    }
}
