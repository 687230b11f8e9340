// Page watermark: __svgWM(options) covers the container (the body by default) with a fixed layer
// that repeats the SVG tile, lets every pointer event through, and comes back when the page
// removes or restyles it.
(function (root, factory) {
    var fn = factory();
    if (typeof module === 'object' && module && module.exports !== undefined)
        module.exports = fn;
    if (typeof define === 'function' && define.amd)
        define(function () { return fn; });
    // The call script looks on window, whatever module system the page has.
    root.__svgWM = fn;
})(typeof window !== 'undefined' ? window : this, function () {
    function svgWM(options) {
        options = options || {};
        var container = options.container || document.body;
        var base64SVG = options.base64SVG || '';
        var zIndex = options.zIndex === undefined ? 1000000 : options.zIndex;
        if (!container)
            return;
        var image = 'data:image/svg+xml;base64,' + base64SVG;
        var style = 'position:fixed;top:0;left:0;width:100%;height:100%;z-index:' + zIndex +
            ';pointer-events:none;overflow:hidden;background-repeat:repeat;background-image:url("' + image + '");';
        var layer = document.getElementsByClassName('__wm')[0];
        var created = !layer;
        if (created)
            layer = document.createElement('div');
        layer.setAttribute('style', style);
        layer.classList.add('__wm');
        // The layer is fixed, so the container keeps its own position and layout.
        if (created)
            container.insertBefore(layer, container.firstChild);

        var Observer = window.MutationObserver || window.WebKitMutationObserver;
        if (!Observer)
            return;
        var first = JSON.stringify(options);
        var observer = new Observer(function () {
            var current = document.getElementsByClassName('__wm')[0];
            if (current && current.getAttribute('style') === style)
                return;
            observer.disconnect();
            observer = null;
            svgWM(JSON.parse(first));
        });
        observer.observe(container, { attributes: true, subtree: true, childList: true });
    }
    return svgWM;
});
