import QtQuick
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "CardPieces"
    width: 500
    height: 600
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: bodyComponent
        CardBody { width: 300 }
    }
    Component {
        id: codeComponent
        CardPairingCode { width: 360 }
    }
    Component {
        id: factsComponent
        CardFacts { width: 360 }
    }
    Component {
        id: barComponent
        CardActions {
            id: bar
            primary: Rectangle { implicitWidth: 100; implicitHeight: 28 }
            secondary: Rectangle { implicitWidth: 80; implicitHeight: 28 }
            details: Rectangle { implicitWidth: 60; implicitHeight: 20 }
        }
    }
    Component {
        id: rowComponent
        CardActionRowLayout {
            gap: 8
            Rectangle { implicitWidth: 100; implicitHeight: 30 }
            Rectangle { implicitWidth: 100; implicitHeight: 36 }
            Rectangle { implicitWidth: 100; implicitHeight: 20 }
        }
    }

    function test_longBodyStopsAt140AndScrolls() {
        const brief = createTemporaryObject(bodyComponent, testCase, { text: "Two lines of body\nat most." })
        const shortText = findChild(brief, "cardBody.text")
        tryVerify(() => shortText.height > 0)
        compare(brief.height, shortText.height)
        const lengthy = createTemporaryObject(bodyComponent, testCase,
                                           { text: "A long body text that wraps. ".repeat(40) })
        tryCompare(lengthy, "height", 140)
        verify(lengthy.contentHeight > 140)
        mouseWheel(lengthy, 100, 70, 0, -240)
        tryVerify(() => lengthy.contentY > 0, 5000)
    }

    function test_pairingCodeBoxesAndLabel() {
        const code = createTemporaryObject(codeComponent, testCase, { challenge: "12 34 56", boxHeight: 48 })
        compare(code.digits, ["1", "2", "3", "4", "5", "6"])
        compare(code.Accessible.name, "Pairing code 1 2 3 4 5 6")
        compare(code.height, 48)
        const box = findChild(code, "pairingCode.box")
        fuzzyCompare(box.width, (360 - 5 * 8) / 6, 0.01)
        const empty = createTemporaryObject(codeComponent, testCase, { challenge: "" })
        compare(empty.digits.length, 0)
        compare(empty.implicitHeight, 0)
    }

    function test_factsHaveADividerAboveEveryRowButTheFirst() {
        const one = createTemporaryObject(factsComponent, testCase, { facts: [{ label: "Device", value: "Tablet" }] })
        compare(findChild(one, "cardFacts.divider").visible, false)
        const three = createTemporaryObject(factsComponent, testCase,
            { facts: [{ label: "a", value: "1" }, { label: "b", value: "2" }, { label: "c", value: "3" }] })
        let visibleDividers = 0
        const column = three.children[0]
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.children && row.children.length > 0 && row.children[0].objectName === "cardFacts.divider"
                    && row.children[0].visible)
                visibleDividers += 1
        }
        compare(visibleDividers, 2)
    }

    // A label wider than its 60-wide column reads whole, wrapped between words, with its
    // value beside it; a short one keeps the column at 60.
    function test_factLabelsAreNeverCutInsideAWord() {
        const cases = [["Device", 60], ["Connected device", 0], ["Verbindungsgerät ist dies", 0]]
        for (const [text, width] of cases) {
            const facts = createTemporaryObject(factsComponent, testCase,
                                                { facts: [{ label: text, value: "Anna's tablet" }] })
            const label = findChild(facts, "cardFacts.label")
            const value = findChild(facts, "cardFacts.value")
            tryVerify(() => label.height > 0)
            verify(!label.truncated, text)
            if (width > 0)
                compare(label.width, width, text)
            else
                verify(label.width > 60 && label.width <= 120, text + " " + label.width)
            verify(label.contentWidth <= label.width, text)
            compare(value.x, label.width + 16, text)
        }
    }

    function test_actionBarRowsFollowTheWidth() {
        const bar = createTemporaryObject(barComponent, testCase)
        const cases = [[300, 1, 28], [264, 1, 28], [200, 2, 60], [192, 2, 60], [150, 3, 100]]
        for (const [width, rows, height] of cases) {
            bar.width = width
            tryCompare(bar, "rows", rows)
            tryCompare(bar, "implicitHeight", height)
        }
        bar.width = 200
        tryCompare(bar.details, "x", 140)
        compare(bar.details.y, 40)
    }

    function test_wrappingRow() {
        const row = createTemporaryObject(rowComponent, testCase, { width: 316 })
        tryCompare(row.children[2], "x", 216)
        compare(row.implicitHeight, 36)
        row.width = 315
        tryCompare(row.children[2], "y", 44)
        compare(row.children[2].x, 0)
        compare(row.implicitHeight, 64)
    }
}
