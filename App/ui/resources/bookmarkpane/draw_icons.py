#!/usr/bin/env python3
# Draws the icons the bookmark, history and download panes share as small PNGs (run once; the PNGs are kept beside it).
import math, os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icondraw import S, draw
W = .045
def star(r):
    return [(.5 + (r if k % 2 == 0 else r * .45) * math.sin(k * math.pi / 5), .53 - (r if k % 2 == 0 else r * .45) * math.cos(k * math.pi / 5)) for k in range(10)]
starp = star(.4)
G = {
 'favorites_add': [('line', *starp[k], *starp[k - 1], W * .8) for k in range(10)] + [('line', .78, .62, .78, .92, W), ('line', .63, .77, .93, .77, W)],
 'newtab': [('line', .15, .3, .4, .3, W), ('line', .4, .3, .48, .38, W), ('line', .48, .38, .85, .38, W), ('line', .15, .3, .15, .8, W),
            ('line', .85, .38, .85, .8, W), ('line', .15, .8, .85, .8, W), ('line', .5, .48, .5, .7, W), ('line', .39, .59, .61, .59, W)],
}
DARK = (0x44, 0x44, 0x44)
# The search, more, pin, remove and back icons are shared with the other panes (../../../bookmarks/resources/panes).
ICONS = [('others/normal_favorites_add', 'favorites_add', DARK), ('others/normal_newtab', 'newtab', DARK)]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'bookmarkpane.qrc'), 'w') as q:
    q.write('<RCC>\n    <qresource prefix="/">\n')
    for name, glyph, col in ICONS:
        draw(os.path.join(here, 'imgs', name + '.png'), G[glyph], col)
        q.write('        <file alias="Resources/imgs/%s.png">imgs/%s.png</file>\n' % (name, name))
    q.write('    </qresource>\n</RCC>\n')
