import QtQuick
import QtQuick.Templates as T
import QtTest
import Quandrel.Kit

TestCase {
    id: testCase
    name: "ChoiceCardAndFieldGroup"
    width: 500
    height: 500
    when: windowShown
    visible: true
    TessalyTokens.appearance: TessalyTokens.Light

    Component {
        id: cardComponent
        TessalyChoiceCard {
            property int clicks: 0
            width: 240
            title: "Mirror"
            onClicked: clicks += 1
        }
    }
    Component {
        id: groupComponent
        TessalyFieldGroup {
            width: 300
            Rectangle { width: 100; height: 30 }
            Rectangle { width: 100; height: 20 }
        }
    }

    function test_cardIsAtLeast66HighAndCarriesAnIdentifierOnlyWhenGiven() {
        const plain = createTemporaryObject(cardComponent, testCase)
        compare(plain.height, 66)
        compare(plain.objectName, "")
        compare(findChild(plain, "choiceCard.detail").visible, false)
        const named = createTemporaryObject(cardComponent, testCase,
            { accessibilityIdentifier: "settings.screen.mirror",
              detail: "Show the same picture on both screens. ".repeat(6) })
        compare(named.objectName, "settings.screen.mirror")
        verify(named.height > 66)
        mouseClick(named)
        compare(named.clicks, 1)
    }

    function test_selectionChangesMarkFillAndBorderAtOnce() {
        const card = createTemporaryObject(cardComponent, testCase)
        compare(card.look.markSymbol, "circle")
        compare(card.background.border.width, 1)
        card.selected = true
        compare(card.look.markSymbol, "checkmark.circle.fill")
        compare(findChild(card, "choiceCard.mark").symbol, "checkmark.circle.fill")
        compare(card.background.border.width, 1.5)
        compare(card.background.color, TessalyTokens.accentSoft)
        compare(card.background.border.color, TessalyTokens.accent)
    }

    // Assistive technology reads the card's own type and checked state, not the
    // Accessible properties: both must say which card the page selected.
    function test_cardIsARadioButtonCheckedOnlyWhenThePageSelectsIt() {
        const card = createTemporaryObject(cardComponent, testCase)
        verify(card instanceof T.RadioButton)
        compare(card.checked, false)
        mouseClick(card)
        compare(card.clicks, 1)
        compare(card.checked, false)
        card.selected = true
        compare(card.checked, true)
        mouseClick(card)
        compare(card.checked, true)
        card.selected = false
        compare(card.checked, false)
    }

    function test_fieldGroupFrames() {
        const bare = createTemporaryObject(groupComponent, testCase, { title: "", card: false })
        compare(findChild(bare, "fieldGroup.title").visible, false)
        compare(bare.implicitHeight, 50)
        compare(findChild(bare, "fieldGroup.fields").y, 0)
        const card = createTemporaryObject(groupComponent, testCase, { title: "Screen", card: true })
        const fields = findChild(card, "fieldGroup.fields")
        compare(fields.x, 16)
        compare(fields.y, 4)
        compare(findChild(card, "fieldGroup.frame").height, 58)
        compare(findChild(card, "fieldGroup.frame").color, StudioStyle.surface)
        verify(findChild(card, "fieldGroup.title").visible)
        compare(findChild(card, "fieldGroup.title").Accessible.role, Accessible.Heading)
        compare(findChild(card, "fieldGroup.title").Accessible.name, "Screen")
    }
}
