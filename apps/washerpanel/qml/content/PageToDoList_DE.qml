import QtQuick 2.9

// The to-do note in German; the design is ToDoListPage.qml.
ToDoListPage {
    noteTitle: "Notiz hinzufügen..."
    printedEntries: ["- Die Reinigung abholen", "- Steaks und Bier für die Grillparty kaufen"]
    otherTodoService: "tev-demo-todo-enu.service"
    ownTodoService: "tev-demo-todo-ged.service"
}
