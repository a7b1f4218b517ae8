import QtQuick 2.9
import QtTest 1.2

// The speech synthesis page: its table, the recordings' paths, what the
// buttons run and the services it stops.
PanelFixture {
    name: "TtsDemo"

    function test_stopsEverySpeechServiceAndRestartsNone() {
        openPage("Speech Synthesis")
        compare(panelTest.commands(), ["killall aplay",
            "systemctl stop tev-demo-todo-ged.service", "systemctl stop tev-demo-todo-enu.service",
            "systemctl stop tev-demo-wm-enu.service", "systemctl stop tev-demo-wm-eng.service",
            "systemctl stop tev-demo-wm-frf.service", "systemctl stop tev-demo-wm-mkm.service",
            "systemctl stop tev-demo-wm-mnc.service", "systemctl stop tev-demo-wm-ged.service"])
    }

    function test_table() {
        var page = openPage("Speech Synthesis")
        compare(page.languages.length, 30)
        compare(page.getLanguageCodeAtPosition(0), "en-us")
        compare(page.getLanguageCodeAtPosition(29), "en-in")
        compare(page.getUtteranceTypeAtPosition(0), "error")
        compare(page.getUtteranceTypeAtPosition(1), "param")
        compare(page.getUtteranceTypeAtPosition(2), "status")
        for (var i = 0; i < 30; ++i) {
            var code = page.getLanguageCodeAtPosition(i)
            var base = page.getTtsFileBase(code)
            // Every base joins its code's two parts with "_", but Mandarin's keeps the hyphen.
            var expected = code === "cn-cn" ? "cn-cn_v1.0.0" : code.replace("-", "_") + "_v1.0."
            verify(base.indexOf(expected) === 0, code + ": " + base)
        }
    }

    function test_filePaths_data() {
        return [
            { tag: "German param", code: "de-de", kind: "param",
              path: "resources/audio/tts_demo/de-de/de_de_v1.0.1_param.wav" },
            { tag: "Mandarin error", code: "cn-cn", kind: "error",
              path: "resources/audio/tts_demo/cn-cn/cn-cn_v1.0.0_error.wav" },
            { tag: "Japanese status", code: "jp-jp", kind: "status",
              path: "resources/audio/tts_demo/jp-jp/jp_jp_v1.0.0_status.wav" }
        ]
    }

    function test_filePaths(data) {
        var page = openPage("Speech Synthesis")
        compare(page.ttsFilePath(data.code, data.kind), data.path)
        compare(page.playCommand(data.code, data.kind), "aplay \"" + data.path + "\" & > /dev/null")
    }

    function test_sentenceColumnFollowsTheLanguage() {
        var page = openPage("Speech Synthesis")
        var column = child(page, "utteranceColumn")
        compare(column.role, "enus")
        var tumbler = child(page, "tumbler")
        tumbler.setCurrentIndexAt(0, 4)
        compare(column.role, "dede")
        tumbler.setCurrentIndexAt(0, 9)
        compare(column.role, "cncn")
    }

    function test_sayPlaysTheSelectedRecording_data() {
        return [
            { tag: "German param", language: 4, sentence: 1,
              played: "aplay resources/audio/tts_demo/de-de/de_de_v1.0.1_param.wav" },
            { tag: "Mandarin error", language: 9, sentence: 0,
              played: "aplay resources/audio/tts_demo/cn-cn/cn-cn_v1.0.0_error.wav" }
        ]
    }

    function test_sayPlaysTheSelectedRecording(data) {
        var page = openPage("Speech Synthesis")
        var tumbler = child(page, "tumbler")
        tumbler.setCurrentIndexAt(0, data.language)
        tumbler.setCurrentIndexAt(1, data.sentence)
        panelTest.clearCommands()
        mouseClick(child(page, "sayButton"))
        tryVerify(function() { return panelTest.commands().length === 2 }, 5000)
        compare(panelTest.commands(), ["killall aplay", data.played])
        panelTest.clearCommands()
        mouseClick(child(page, "stopButton"))
        compare(panelTest.commands(), ["killall aplay"])
    }
}
