import QtQuick

// The registered features' panels (the bridge's `featurePanels`, in the feature
// list's order), each drawn by the QML file its value names below this folder;
// nothing is drawn for a panel whose file does not load. A panel's page gets the
// view, its value and a `press(action)` that goes back through the bridge.
Column {
    id: panels

    property var view: null
    readonly property var values: view && view.featurePanels ? view.featurePanels : []

    objectName: "workspace.features"
    spacing: 12
    visible: values.length > 0

    Repeater {
        model: panels.values

        Loader {
            id: panel

            required property var modelData

            objectName: "workspace.feature." + (modelData.feature || "")
            width: panels.width
            source: modelData.page ? Qt.resolvedUrl(modelData.page) : ""
            visible: status === Loader.Ready
            height: visible && item ? item.implicitHeight : 0
            Accessible.role: Accessible.Grouping
            Accessible.name: modelData.title || ""

            Binding {
                target: panel.item
                when: panel.status === Loader.Ready
                property: "value"
                value: panel.modelData
            }
            Binding {
                target: panel.item
                when: panel.status === Loader.Ready
                property: "width"
                value: panel.width
            }
            Connections {
                target: panel.item
                ignoreUnknownSignals: true
                function onPressed(action) {
                    if (panels.view)
                        panels.view.pressFeature(panel.modelData.feature || "", action)
                }
            }
        }
    }
}
