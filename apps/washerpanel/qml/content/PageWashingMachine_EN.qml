import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "Hello washing machine..."
    ownService: "eng"
    stoppedServices: ["enu", "frf", "ged", "mkm", "mnc"]
    programmes: ["Cotton / Mixed", "Delicates", "Wool / Hand", "Rinse", "Fast spin"]
    programmeLetters: 10
    extras: ["none", "Quick wash", "Prewash", "Extra rinse"]
    extraLetters: 8
}
