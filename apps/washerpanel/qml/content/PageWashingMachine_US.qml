import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "Hey washer..."
    ownService: "enu"
    stoppedServices: ["eng", "frf", "ged", "mkm", "mnc"]
    programmes: ["Whites", "Delicates", "Wool / Hand", "Jeans", "Drain & Spin"]
    programmeLetters: 8
    temperatures: ["tap cold", "cold", "cool", "warm", "hot"]
    temperatureLetters: 4
    spinSpeeds: ["No Spin", "Light", "Normal", "More", "Max"]
    spinSpeedLetters: 5
    extras: ["none", "Quick", "Prewash", "Extra rinse"]
    extraLetters: 6
}
