#!/usr/bin/env python3
# Draws the icons the bookmark, history and download panes share as small PNGs (run once; the PNGs are kept beside it).
import math, os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'ui', 'resources'))
from icondraw import S, draw
W = .045
G = {
 'search': [('ring', .43, .43, .22, W), ('line', .59, .59, .8, .8, W * 1.2)],
 'more': [('disc', .25, .5, .06), ('disc', .5, .5, .06), ('disc', .75, .5, .06)],
 'pin': [('line', .5, .58, .5, .88, W * .8), ('poly', [(.38, .15), (.62, .15), (.58, .42), (.72, .58), (.28, .58), (.42, .42)])],
 'remove': [('line', .22, .28, .78, .28, W), ('line', .4, .2, .6, .2, W), ('line', .3, .28, .34, .84, W), ('line', .7, .28, .66, .84, W),
            ('line', .34, .84, .66, .84, W), ('line', .44, .4, .44, .72, W * .7), ('line', .56, .4, .56, .72, W * .7)],
 'back': [('line', .25, .5, .75, .5, W), ('line', .25, .5, .48, .27, W), ('line', .25, .5, .48, .73, W)],
}
DARK = (0x44, 0x44, 0x44)
ICONS = [('others/normal_search', 'search'), ('others/normal_more', 'more'), ('others/normal_pin', 'pin'),
         ('others/normal_remove', 'remove'), ('back_100px', 'back')]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'panes.qrc'), 'w') as q:
    q.write('<RCC>\n    <qresource prefix="/">\n')
    for name, glyph in ICONS:
        draw(os.path.join(here, 'imgs', name + '.png'), G[glyph], DARK)
        q.write('        <file alias="Resources/imgs/%s.png">imgs/%s.png</file>\n' % (name, name))
    q.write('    </qresource>\n</RCC>\n')
