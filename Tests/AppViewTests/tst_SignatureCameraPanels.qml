import QtQuick
import QtTest
import Quandrel.Views
import Quandrel.Kit

TestCase {
    id: testCase
    name: "SignatureCameraPanels"
    width: 900
    height: 500
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    // The view as the bridge offers it: presses recorded.
    Component {
        id: viewComponent
        QtObject {
            property var cameraPurpose: ({ shown: false, options: [] })
            property var pressed: []
            function pressFeature(feature, action) { pressed.push(feature + ":" + action) }
            function chooseCameraPurpose(direct) { pressed.push("purpose:" + direct) }
        }
    }
    Component {
        id: signatureComponent
        SignatureTaskPanels { width: 852 }
    }
    Component {
        id: cameraComponent
        CameraTaskPanels { width: 852 }
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function row(text, mark, highlighted) {
        return { text: text, mark: mark, highlighted: highlighted }
    }

    function signatureValue(action, detail, attention) {
        return {
            stage: "failed", beforeHeading: "Before you start", howHeading: "How it works",
            beforeRows: [row("Screen sharing is stopped", "done", false)],
            steps: [row("Select", "current", true), row("Confirm", "upcoming", false), row("Sign", "upcoming", false)],
            detail: detail, detailIsAttention: attention, action: action
        }
    }

    function test_theSignatureButtonSendsItsKindOnlyWhileEnabled() {
        const view = createTemporaryObject(viewComponent, testCase)
        const start = { kind: "start", title: "Select another area", identifier: "signature-pad.intent.start",
                        enabled: false, showsProgress: false }
        const panels = createTemporaryObject(signatureComponent, testCase,
                                             { view: view, value: signatureValue(start, null, false) })
        const button = findByName(panels, "signature-pad.intent.start")
        verify(button)
        compare(button.text, "Select another area")
        compare(findByName(panels, "signature-pad.detail").visible, false)
        mouseClick(button)
        compare(view.pressed.length, 0)

        const retry = { kind: "retryStop", title: "End signing session",
                        identifier: "signature-pad.intent.retry-stop", enabled: true, showsProgress: true }
        panels.value = signatureValue(retry, "The operation stopped safely.", true)
        const stop = findByName(panels, "signature-pad.intent.retry-stop")
        verify(stop)
        verify(findByName(panels, "signature-pad.progress").visible)
        mouseClick(stop)
        compare(view.pressed, ["signature:retryStop"])
        const detail = findByName(panels, "signature-pad.detail")
        verify(detail.visible)
        compare(detail.color, CommercialStyle.attention)
    }

    function test_cameraButtonsSendTheirActionsAndStayInsideThePanel() {
        const view = createTemporaryObject(viewComponent, testCase)
        const panels = createTemporaryObject(cameraComponent, testCase, { view: view, value: {
            currentStep: 2, howHeading: "How it works", statusHeading: "Status",
            screenRow: row("Screen sharing is off", "done", false),
            steps: [row("Start", "done", false), row("Allow", "done", false), row("Use", "current", true)],
            title: "Phone camera", detail: "Live.", showsPurposePicker: false,
            buttons: [
                { action: "openViewer", title: "Show casting window", role: "primary", identifier: "camera.intent.openViewer" },
                { action: "pause", title: "Pause", role: "secondary", identifier: "camera.intent.pause" },
                { action: "stop", title: "Stop camera", role: "danger", identifier: "camera.intent.stop" }
            ]
        } })
        const status = findByName(panels, "camera.status")
        for (const name of ["camera.intent.openViewer", "camera.intent.pause", "camera.intent.stop"]) {
            const button = findByName(panels, name)
            verify(button, name)
            const origin = button.mapToItem(status, 0, 0)
            const corner = button.mapToItem(status, button.width, button.height)
            verify(origin.x >= 0 && origin.y >= 0 && corner.x <= status.width && corner.y <= status.height,
                   name + " lies outside its panel")
        }
        mouseClick(findByName(panels, "camera.intent.pause"))
        compare(view.pressed, ["camera:pause"])
    }
}
