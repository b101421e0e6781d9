import QtQuick
import QtTest
import Quandrel.Views

TestCase {
    id: testCase
    name: "StartupSplashContentView"
    width: 430
    height: 360
    when: windowShown
    visible: true

    Component {
        id: splashComponent
        StartupSplashContentView { width: 430; height: 360 }
    }

    function test_invisibleUntilPlayedThenFadesAndRisesIn() {
        const splash = createTemporaryObject(splashComponent, testCase)
        const stack = findChild(splash, "splash.stack")
        const bar = findChild(splash, "splash.bar")
        compare(stack.opacity, 0)
        compare(bar.width, 18)
        const offset = stack.transform[0]
        compare(offset.y, 7)
        splash.shown = true
        tryCompare(stack, "opacity", 1, 3000)
        tryCompare(bar, "width", 74, 3000)
        tryCompare(offset, "y", 0, 3000)
    }
}
