import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "嘿，小特朵..."
    ownService: "mnc"
    stoppedServices: ["enu", "frf", "ged", "mkm", "eng"]
    programmes: ["棉麻织物/混合", "精细织物", "羊毛/手洗", "漂洗", "脱水"]
    programmeLetters: 10
    extras: ["无", "快速洗", "预洗", "加漂洗"]
    extraLetters: 8
}
