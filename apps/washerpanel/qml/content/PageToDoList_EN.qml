import QtQuick 2.9

// The to-do note in English; the design is ToDoListPage.qml.
ToDoListPage {
    noteTitle: "Add note..."
    printedEntries: ["- pick up dry cleaning", "- buy steaks and beer for the BBQ"]
    otherTodoService: "tev-demo-todo-ged.service"
    ownTodoService: "tev-demo-todo-enu.service"
}
